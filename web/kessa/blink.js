// The pet blinks now and then while the animation allows it: the open eyes
// give way to the closed ones for 130 ms, sometimes twice in a row.

const MIN_GAP_MS = 3500;
const MAX_GAP_MS = 10000;
const CLOSED_MS = 130;
const SECOND_BLINK_AFTER_MS = 160;
const SECOND_BLINK_CHANCE = 0.1;

export function createBlinker(rig, canBlink) {
  const pair = rig.skin.blink;
  let timers = [];

  const later = (fn, ms) => timers.push(setTimeout(fn, ms));

  function stop() {
    for (const timer of timers) clearTimeout(timer);
    timers = [];
    if (pair) {
      rig.restorePart(pair.from);
      rig.restorePart(pair.to);
    }
  }

  function closeOnce(then) {
    rig.forcePart(pair.from, false);
    rig.forcePart(pair.to, true);
    later(() => {
      rig.restorePart(pair.from);
      rig.restorePart(pair.to);
      then();
    }, CLOSED_MS);
  }

  function blink() {
    timers = [];
    if (!canBlink()) return;
    if (!rig.partShown(pair.from)) {
      schedule();
      return;
    }
    closeOnce(() => {
      if (Math.random() < SECOND_BLINK_CHANCE) later(() => closeOnce(schedule), SECOND_BLINK_AFTER_MS);
      else schedule();
    });
  }

  function schedule() {
    stop();
    if (!pair || !canBlink()) return;
    later(blink, MIN_GAP_MS + Math.random() * (MAX_GAP_MS - MIN_GAP_MS));
  }

  return { schedule, stop };
}
