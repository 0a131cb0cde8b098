// What a click on a link in a message does: outside addresses go to the system browser, nothing navigates the window.
const OUTSIDE = /^(https?:|mailto:|tel:)/i;

/** The address to hand to the system browser, or null when the click only has to be stopped. */
export function outsideAddress(href: string | null | undefined): string | null {
  const value = (href ?? '').trim();
  return OUTSIDE.test(value) ? value : null;
}
