// Polling for a state the page reaches, with a screenshot when it never does.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Polls `fn` until it returns something truthy and resolves with that; a throw
 * (an element replaced while it was read) counts as not yet. When `timeout`
 * passes, takes a screenshot named after `shot` and the message, and throws.
 */
export async function pollUntil(app, fn, message, { timeout, shot }) {
  const deadline = Date.now() + timeout;
  let last;
  let lastError;
  while (Date.now() < deadline) {
    try {
      last = await fn();
      if (last) return last;
    } catch (error) {
      lastError = error;
    }
    await sleep(50);
  }
  await app.screenshot(`${shot}-failed-${message.replace(/[^a-z0-9]+/gi, '-')}`);
  throw new Error(`${message} (last: ${JSON.stringify(last)}${lastError ? `, error: ${lastError.message}` : ''})`);
}
