// Address of the web sign-in page; a build can point it elsewhere.
export const LOGIN_PAGE_URL: string =
  (import.meta.env.VITE_NORVU_LOGIN_URL as string | undefined) ?? 'https://norvu.kestrelmoorlab.com';
