// What a user must never meet of a control the page has hidden: room on the
// page, or a stop of the Tab key. Reads the page as it is now.

// Elements marked hidden that still take room, and the Tab stops that lie
// inside a hidden element, each named "tag.class". The Tab key goes once round
// the page: until the focus comes back to its first stop, or once for every
// element that could take the focus, and once more.
export async function hiddenControlsInReach(page) {
  const { room, candidates } = await page.evaluate(() => {
    document.activeElement?.blur();
    const named = (element) => [element.tagName.toLowerCase(), ...element.classList].join('.');
    return {
      room: [...document.querySelectorAll('[hidden]')].filter((element) => element.getClientRects().length > 0).map(named),
      candidates: document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]').length,
    };
  });
  const tabStops = [];
  for (let press = 0; press <= candidates; press += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate((start) => {
      if (start) window.__firstTabStop = null;
      const element = document.activeElement;
      if (!element || element === document.body) return { again: false, hidden: null };
      const again = element === window.__firstTabStop;
      window.__firstTabStop ??= element;
      return {
        again,
        hidden: element.closest('[hidden]') ? [element.tagName.toLowerCase(), ...element.classList].join('.') : null,
      };
    }, press === 0);
    if (stop.again) break;
    if (stop.hidden !== null) tabStops.push(stop.hidden);
  }
  return { room, tabStops };
}
