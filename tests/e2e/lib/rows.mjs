// Clicks the first row of a list whose text holds `text`, once the list shows it: a list that
// loads again after a change has "LOADING..." in its place meanwhile. (No import of the harness:
// the suites that use this load it only once their test build is made.)
export async function clickRow(driver, testId, text, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const clicked = await driver.execute(
      `const row = [...document.querySelectorAll('[data-testid="${testId}"]')].find((r) => r.innerText.includes(arguments[0]));
       if (!row) return false; row.click(); return true;`,
      [text],
    );
    if (clicked) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for the row "${text}"`);
}
