// The page's frame counter, for the frame budget tests: installed before any
// page script, it counts the frames in which what the page shows changes (the
// computed transform, opacity and visibility of every element, and the text),
// sampled at every animation frame of the real display. A webview draws a
// frame only when something changed, so these are the frames it would draw.
//
// It also keeps the page's pending timers (timeouts, intervals and animation
// frame requests not yet run or cancelled), so a test can tell that nothing
// will wake a quiet page, and it makes Math.random give one fixed value.

// Runs inside the page before its scripts: must not close over anything.
export function installFrameCounter(random) {
  const real = {
    setTimeout: window.setTimeout.bind(window),
    clearTimeout: window.clearTimeout.bind(window),
    setInterval: window.setInterval.bind(window),
    clearInterval: window.clearInterval.bind(window),
    requestAnimationFrame: window.requestAnimationFrame.bind(window),
    cancelAnimationFrame: window.cancelAnimationFrame.bind(window),
  };
  const pending = { timeouts: new Map(), intervals: new Map(), frames: new Set() };
  window.setTimeout = (fn, ms = 0, ...args) => {
    const id = real.setTimeout(() => {
      pending.timeouts.delete(id);
      if (typeof fn === 'function') fn(...args);
    }, ms);
    pending.timeouts.set(id, ms);
    return id;
  };
  window.clearTimeout = (id) => {
    pending.timeouts.delete(id);
    real.clearTimeout(id);
  };
  window.setInterval = (fn, ms = 0, ...args) => {
    const id = real.setInterval(() => {
      if (typeof fn === 'function') fn(...args);
    }, ms);
    pending.intervals.set(id, ms);
    return id;
  };
  window.clearInterval = (id) => {
    pending.intervals.delete(id);
    real.clearInterval(id);
  };
  window.requestAnimationFrame = (fn) => {
    const id = real.requestAnimationFrame((time) => {
      pending.frames.delete(id);
      fn(time);
    });
    pending.frames.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => {
    pending.frames.delete(id);
    real.cancelAnimationFrame(id);
  };

  // The blink's gaps and its second blink are the page's only random choices.
  Math.random = () => random;

  const shown = () => {
    const parts = [document.body?.textContent ?? ''];
    for (const element of document.body?.querySelectorAll('*') ?? []) {
      const style = getComputedStyle(element);
      parts.push(`${style.transform}|${style.rotate}|${style.scale}|${style.opacity}|${style.visibility}|${style.display}`);
    }
    return parts.join(';');
  };

  let counting = null;
  const tick = (time) => {
    if (!counting) return;
    const now = shown();
    counting.ticks += 1;
    if (now !== counting.last) {
      counting.drawn += 1;
      counting.last = now;
    }
    counting.until = time;
    real.requestAnimationFrame(tick);
  };

  window.__frameCounter = {
    start() {
      counting = { drawn: 0, ticks: 0, last: shown(), since: performance.now(), until: performance.now() };
      real.requestAnimationFrame(tick);
    },
    // {drawn, ticks, seconds}: the frames that showed something new, the
    // display's frames seen, over the seconds counted.
    stop() {
      const done = counting;
      counting = null;
      return { drawn: done.drawn, ticks: done.ticks, seconds: (done.until - done.since) / 1000 };
    },
    pending() {
      return {
        timeouts: [...pending.timeouts.values()],
        intervals: [...pending.intervals.values()],
        frames: pending.frames.size,
        animations: document.getAnimations().filter((animation) => animation.playState === 'running').length,
      };
    },
  };
}

// Counts for `seconds` of real time; gives {drawn, ticks, seconds, perSecond}.
export async function countFrames(page, seconds) {
  await page.evaluate(() => window.__frameCounter.start());
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const counted = await page.evaluate(() => window.__frameCounter.stop());
  return { ...counted, perSecond: counted.drawn / counted.seconds };
}

export function pendingTimers(page) {
  return page.evaluate(() => window.__frameCounter.pending());
}
