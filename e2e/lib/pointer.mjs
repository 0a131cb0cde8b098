// Controls that show only while the pointer is over their row.
import { By } from 'selenium-webdriver';

// Points inside a row, relative to its centre: a move to where the pointer
// already is sends no event, so each try aims somewhere else.
const AIMS = [[0, 0], [-30, 2], [30, -2], [-60, 0], [60, 0], [0, 3], [-15, -3], [15, 3]];

/**
 * Hovers the row that `findRow()` returns (found anew on each try, since a
 * list may replace it) until the control `css` inside it is displayed, then
 * clicks it. Resolves once a click went through.
 */
export async function clickRevealed(driver, findRow, css, { timeout = 15000, message } = {}) {
  let tries = 0;
  let lastError = null;
  try {
    await driver.wait(async () => {
      const [x, y] = AIMS[tries++ % AIMS.length];
      try {
        const row = await findRow();
        await driver.actions().move({ origin: row, x, y }).perform();
        const control = await row.findElement(By.css(css));
        if (!(await control.isDisplayed())) return false;
        await control.click();
        return true;
      } catch (error) {
        lastError = error;
        return false;
      }
    }, timeout);
  } catch {
    throw new Error(`${message ?? `${css} never took a click`} (${tries} tries${lastError ? `, last: ${lastError.message}` : ''})`);
  }
}
