// The drawn pet: a tree of bone elements built from a validated skin, with
// the skin's parts and accessories as bitmaps inside them. Motion is
// declarative (Web Animations on the bones, CSS transitions on the parts),
// with one exception: a looping animation's tracks made only of held steps
// are played by one timer that sets the bones' styles at each step (see
// startStepper). The other timers are the play generation's blend end and
// one-shot clock.
//
// Transform layers on a bone: tracks animate `transform`; the facing mirror
// (root bone) uses `scale` and the look (head bone) uses `rotate`, so neither
// fights the animation.
//
// Bitmaps: each part's SVG is rasterised once into a canvas at the stage's
// device scale (an SVG image that moves would be rasterised again at every
// frame), and again only when that scale changes. The SVG is drawn as an image
// from a data address, so scripts in it never run. The rig stays hidden until
// every part has its bitmap, so a part shows in the frame it is asked for.

const SVG_ADDRESS = 'data:image/svg+xml;charset=utf-8,';
const PART_FADE_MS = 90;
const FACING_TRANSITION = 'scale 200ms cubic-bezier(.3,.7,.4,1)';
const LOOK_TRANSITION = 'rotate 450ms cubic-bezier(.3,.7,.4,1)';
const POOF_FRAMES = [
  { offset: 0, opacity: 0, scale: '0.4' },
  { offset: 0.35, opacity: 1, scale: '1.05' },
  { offset: 0.6, opacity: 0.9, scale: '1.12' },
  { offset: 1, opacity: 0, scale: '1.3' },
];

function partCanvas(file, attribute, value, z) {
  const canvas = document.createElement('canvas');
  canvas.setAttribute(attribute, value);
  canvas.dataset.z = String(z);
  canvas.dataset.file = file;
  canvas.draggable = false;
  canvas.width = 0;
  canvas.height = 0;
  return canvas;
}

// The SVG files decoded as images; dropped once drawn, so the page keeps no copy.
async function decodeFiles(skin, files) {
  const decoded = new Map();
  await Promise.all([...new Set(files)].map(async (file) => {
    const image = new Image();
    image.decoding = 'sync';
    image.src = SVG_ADDRESS + encodeURIComponent(String(skin.files[file]));
    await image.decode();
    decoded.set(file, image);
  }));
  return decoded;
}

function drawInto(canvas, image, pixels) {
  canvas.width = pixels;
  canvas.height = pixels;
  canvas.getContext('2d').drawImage(image, 0, 0, pixels, pixels);
}

// Held steps: a keyframe eased `steps(1, end)` holds its value until the next.
// A looping track made only of such keyframes, none held shorter than
// HELD_STEP_MS, changes the pet a few times a second at most. WebKit keeps its
// display link ticking for about a second after every frame a Web Animation
// draws, so such tracks are played by a timer instead: a style set from a
// timer costs the one frame that shows it, and nothing wakes the page between
// two steps.
const HELD_STEP_MS = 100;
const isHeld = (easing) => /^steps\(1(,end)?\)$/.test(String(easing ?? '').replace(/\s/g, ''));

// The steps of a track that may be played by the timer, or null.
function heldSteps(track, duration) {
  const frames = track.frames;
  if (frames.length < 2 || frames.some((frame) => typeof frame.offset !== 'number')) return null;
  if (frames[0].offset !== 0 || frames.at(-1).offset !== 1) return null;
  for (let i = 0; i + 1 < frames.length; i += 1) {
    if (!isHeld(frames[i].easing)) return null;
    // Offsets come rounded: a step of 100 ms may read as 99.96.
    if ((frames[i + 1].offset - frames[i].offset) * duration < HELD_STEP_MS - 1) return null;
  }
  return frames.slice(0, -1).map((frame) => ({ at: frame.offset, transform: frame.transform, opacity: frame.opacity }));
}

// Plays held tracks ({element, steps, duration, start}) at `rate` from now:
// one timer, due at the next step of any of them. Each bone it moves carries
// data-steps "running" or "paused", for anyone inspecting the rig.
function startStepper(tracks, rate, paused) {
  let origin = performance.now();  // when the animation's own time was 0
  let pausedAt = paused ? 0 : null;  // the animation's own time while paused
  let timer = null;
  const shown = tracks.map(() => -1);

  const ownTime = (now) => (pausedAt !== null ? pausedAt : (now - origin) * rate);
  const position = (track, time) => (((time / track.duration + track.start) % 1) + 1) % 1;

  function apply(time) {
    tracks.forEach((track, i) => {
      const at = position(track, time);
      let index = 0;
      while (index + 1 < track.steps.length && track.steps[index + 1].at <= at + 1e-9) index += 1;
      if (index === shown[i]) return;
      shown[i] = index;
      const step = track.steps[index];
      if (step.transform !== undefined) track.element.style.transform = step.transform;
      if (step.opacity !== undefined) track.element.style.opacity = String(step.opacity);
    });
  }

  // Own time until the next step of any track.
  function untilNext(time) {
    let soonest = Infinity;
    for (const track of tracks) {
      const at = position(track, time);
      const next = track.steps.find((step) => step.at > at + 1e-9);
      const share = (next ? next.at : 1 + track.steps[0].at) - at;
      soonest = Math.min(soonest, share * track.duration);
    }
    return soonest;
  }

  function tick() {
    timer = null;
    // A timer may come a little early: the step due now is shown, not left for a
    // second timer a millisecond later.
    const time = ownTime(performance.now()) + 1;
    apply(time);
    if (pausedAt === null) timer = setTimeout(tick, Math.max(0, untilNext(time) / rate));
  }

  const mark = (state) => {
    for (const track of tracks) {
      if (state) track.element.dataset.steps = state;
      else delete track.element.dataset.steps;
    }
  };

  apply(ownTime(performance.now()));
  mark(pausedAt === null ? 'running' : 'paused');
  if (pausedAt === null) tick();

  return {
    pause() {
      if (pausedAt !== null) return;
      pausedAt = ownTime(performance.now());
      clearTimeout(timer);
      timer = null;
      mark('paused');
    },
    resume() {
      if (pausedAt === null) return;
      origin = performance.now() - pausedAt / rate;
      pausedAt = null;
      mark('running');
      tick();
    },
    setRate(value) {
      const time = ownTime(performance.now());
      rate = value;
      if (pausedAt !== null) return;
      origin = performance.now() - time / rate;
      clearTimeout(timer);
      tick();
    },
    stop() {
      clearTimeout(timer);
      timer = null;
      pausedAt = pausedAt ?? 0;
      mark(null);
      for (const track of tracks) {
        track.element.style.transform = '';
        track.element.style.opacity = '';
      }
    },
  };
}

// Equal z keeps insertion (manifest) order.
function insertByZ(parent, child, z) {
  const after = [...parent.children].find((sibling) => Number(sibling.dataset.z) > z);
  parent.insertBefore(child, after ?? null);
}

export function buildRig(stage, skin, { onOneShotDone }) {
  const root = document.createElement('div');
  root.className = 'kessa-rig';
  root.style.width = `${skin.size}px`;
  root.style.height = `${skin.size}px`;
  // Nothing is drawn before the first animation is chosen.
  root.style.visibility = 'hidden';

  const boneElements = new Map();
  const children = new Map(skin.bones.map((bone) => [bone.id, []]));
  for (const bone of skin.bones) {
    const element = document.createElement('div');
    element.className = 'kessa-bone';
    element.dataset.bone = bone.id;
    element.dataset.z = String(bone.z);
    element.style.transformOrigin = `${bone.pivot[0]}px ${bone.pivot[1]}px`;
    insertByZ(bone.parent ? boneElements.get(bone.parent) : root, element, bone.z);
    boneElements.set(bone.id, element);
    if (bone.parent) children.get(bone.parent).push(bone.id);
  }
  const rootBone = boneElements.get(skin.bones[0].id);
  rootBone.style.transition = FACING_TRANSITION;
  const head = boneElements.get('head');
  if (head) head.style.transition = head === rootBone ? `${FACING_TRANSITION}, ${LOOK_TRANSITION}` : LOOK_TRANSITION;

  const groupsWithDefault = new Set(skin.parts.filter((part) => part.group && part.isDefault).map((part) => part.group));
  const partImages = new Map();
  const partVisible = new Map();
  for (const part of skin.parts) {
    const image = partCanvas(part.file, 'data-part', part.id, part.z);
    image.className = 'kessa-part';
    insertByZ(boneElements.get(part.bone), image, part.z);
    partImages.set(part.id, image);
  }

  const poofBones = (skin.poof?.bones ?? []).map((id) => boneElements.get(id));
  for (const element of poofBones) element.style.opacity = '0';

  // Bones that some animation moves: these blend on every change.
  const animatedBones = new Set();
  for (const animation of skin.animations.values()) for (const id of animation.tracks.keys()) animatedBones.add(id);

  stage.append(root);

  let generation = 0;
  let firstDrawnDone;
  const firstDrawn = new Promise((resolve) => { firstDrawnDone = resolve; });
  let drawnPixels = 0;
  let drawing = 0;
  let drawingPixels = 0;
  let rasterisations = 0;
  let current = null;
  let currentRate = 1;
  let finished = false;
  let paused = false;
  let accessories = [];
  const boneAnimations = new Map();
  let trackAnimations = [];
  let stepper = null;
  const pausedByUs = new Set();

  function started(animation) {
    if (paused) {
      animation.pause();
      pausedByUs.add(animation);
    }
    return animation;
  }

  // `role` names the animation ("blend", "track" or "poof") for anyone
  // inspecting the rig.
  function animate(element, frames, options, role) {
    try {
      const animation = element.animate(frames, options);
      animation.id = role;
      return started(animation);
    } catch (error) {
      console.warn('animazione non valida', element.dataset.bone, error);
      return null;
    }
  }

  function isScenePart(part) {
    return part.group !== null && !groupsWithDefault.has(part.group);
  }

  function partShownBy(part, animation) {
    if (part.group === null) return true;
    if (animation.show.has(part.id)) return true;
    if (!part.isDefault) return false;
    return !skin.parts.some((other) => other.group === part.group && animation.show.has(other.id));
  }

  // `blend` 0: at once, with no fade (the first pose: there is nothing to fade from).
  function showParts(animation, blend) {
    const cross = Math.min(PART_FADE_MS, blend);
    const delay = (blend - cross) / 2;
    const transitions = new Map();
    for (const part of skin.parts) {
      const image = partImages.get(part.id);
      const visible = partShownBy(part, animation);
      transitions.set(image, isScenePart(part) && blend > 0
        ? `opacity ${cross}ms linear ${delay}ms`
        : `opacity ${PART_FADE_MS}ms linear`);
      if (blend === 0) image.style.transition = 'none';
      else image.style.transition = transitions.get(image);
      image.style.opacity = visible ? '1' : '0';
      partVisible.set(part.id, visible);
    }
    for (const image of accessories) image.style.opacity = animation.hideOutfit ? '0' : '1';
    if (blend > 0) return;
    // The opacities apply with no transition (the layout below computes them);
    // later changes (a blink) fade as usual.
    void root.offsetWidth;
    for (const [image, transition] of transitions) image.style.transition = transition;
  }

  // The fade of the nearest bone (itself or an ancestor) with children whose
  // opacity jumps: 'out', 'in' or null.
  function fadeOf(id, fades) {
    for (let bone = skin.bones.find((b) => b.id === id); bone; bone = skin.bones.find((b) => b.id === bone.parent)) {
      if (fades.has(bone.id)) return fades.get(bone.id);
    }
    return null;
  }

  function blendBones(animation, blend) {
    const cross = Math.min(PART_FADE_MS, blend);
    const delay = (blend - cross) / 2;
    const from = new Map();
    const to = new Map();
    for (const id of animatedBones) {
      const style = getComputedStyle(boneElements.get(id));
      from.set(id, { transform: style.transform, opacity: Number(style.opacity) });
      const first = animation.tracks.get(id)?.frames[0] ?? {};
      to.set(id, { transform: first.transform ?? 'none', opacity: first.opacity ?? 1 });
    }
    for (const list of boneAnimations.values()) for (const running of list) running.cancel();
    boneAnimations.clear();
    for (const running of trackAnimations) running.cancel();
    trackAnimations = [];
    stepper?.stop();
    stepper = null;

    const fades = new Map();
    for (const id of animatedBones) {
      const change = to.get(id).opacity - from.get(id).opacity;
      if (children.get(id).length > 0 && Math.abs(change) > 0.5) fades.set(id, change < 0 ? 'out' : 'in');
    }
    for (const id of animatedBones) {
      const element = boneElements.get(id);
      const start = from.get(id);
      const end = to.get(id);
      const fade = fadeOf(id, fades);
      let fromTransform = start.transform;
      let toTransform = end.transform;
      if (fade === 'out') toTransform = fromTransform;
      if (fade === 'in') fromTransform = toTransform;
      const list = [];
      const move = animate(element, [{ transform: fromTransform }, { transform: toTransform }], {
        duration: blend, easing: 'ease-out', fill: 'forwards',
      }, 'blend');
      const jump = Math.abs(end.opacity - start.opacity) > 0.5;
      const fadeTiming = jump
        ? { duration: cross, delay, easing: 'linear', fill: 'both' }
        : { duration: blend, easing: 'ease-out', fill: 'forwards' };
      const fadeAnimation = animate(element, [{ opacity: start.opacity }, { opacity: end.opacity }], fadeTiming, 'blend');
      for (const running of [move, fadeAnimation]) if (running) list.push(running);
      boneAnimations.set(id, list);
    }
  }

  function runTracks(animation, rate) {
    const held = [];
    for (const [id, track] of animation.tracks) {
      if (track.still) continue;
      const duration = track.duration ?? animation.duration;
      const steps = animation.loop ? heldSteps(track, duration) : null;
      if (steps) {
        const element = boneElements.get(id);
        // The blend's end holds the first step; the timer's styles take over.
        const sets = (frame) => steps.some((step) => step[frame] !== undefined);
        for (const blend of boneAnimations.get(id) ?? []) {
          const frame = blend.effect.getKeyframes()[0];
          if ((frame.transform !== undefined && sets('transform')) || (frame.opacity !== undefined && sets('opacity'))) {
            blend.cancel();
          }
        }
        held.push({ element, steps, duration, start: track.iterationStart ?? 0 });
        continue;
      }
      const running = animate(boneElements.get(id), track.frames.map((frame) => ({ ...frame })), {
        duration: track.duration ?? animation.duration,
        iterations: animation.loop ? Infinity : animation.iterations,
        iterationStart: track.iterationStart ?? 0,
        fill: 'forwards',
      }, 'track');
      if (!running) continue;
      running.playbackRate = rate;
      trackAnimations.push(running);
    }
    if (held.length > 0) stepper = startStepper(held, rate, paused);
  }

  function oneShotLength(animation) {
    let longest = animation.duration;
    for (const track of animation.tracks.values()) longest = Math.max(longest, track.duration ?? 0);
    return animation.blend + longest * animation.iterations;
  }

  function setRate(rate) {
    currentRate = rate;
    for (const running of trackAnimations) running.playbackRate = rate;
    stepper?.setRate(rate);
  }

  const rig = {
    element: root,
    size: skin.size,
    skin,
    hasPoof: poofBones.length > 0,
    has: (name) => skin.animations.has(name),
    loops: (name) => skin.animations.get(name)?.loop ?? false,
    animation: (name) => skin.animations.get(name) ?? null,
    get current() {
      return current;
    },
    get paused() {
      return paused;
    },

    // True when a new animation started; false when the running one only
    // took the new rate.
    play(requested, rate = 1) {
      const name = skin.animations.has(requested) ? requested : 'idle';
      const animation = skin.animations.get(name);
      const effectiveRate = animation.loop ? rate : 1;
      if (name === current && !finished) {
        if (animation.loop && effectiveRate !== currentRate) setRate(effectiveRate);
        return false;
      }
      generation += 1;
      const mine = generation;
      // The first pose shows as it is, not blended in from the skin's rest pose, in
      // which every part and prop shows at once.
      const blend = current === null ? 0 : animation.blend;
      current = name;
      finished = false;
      currentRate = effectiveRate;
      if (drawnPixels > 0) root.style.visibility = '';
      showParts(animation, blend);
      blendBones(animation, blend);
      setTimeout(() => {
        if (mine === generation) runTracks(animation, currentRate);
      }, blend);
      if (!animation.loop) {
        setTimeout(() => {
          if (mine !== generation) return;
          finished = true;
          onOneShotDone(name);
        }, oneShotLength(animation));
      }
      return true;
    },

    setFacing(facing) {
      rootBone.style.scale = facing === 'left' ? '-1 1' : '1 1';
    },

    setHeadRotation(degrees) {
      if (head) head.style.rotate = `${degrees}deg`;
    },

    setClip(left, right) {
      root.style.clipPath = left === 0 && right === 0
        ? ''
        : `inset(${-skin.size}px ${right}px ${-skin.size}px ${left}px)`;
    },

    partShown: (id) => partVisible.get(id) === true,

    // Blinking: show or hide a part at once, then give it back its own state.
    forcePart(id, visible) {
      const image = partImages.get(id);
      if (image) image.style.opacity = visible ? '1' : '0';
    },
    restorePart(id) {
      rig.forcePart(id, partVisible.get(id) === true);
    },

    setAccessories(items) {
      for (const image of accessories) image.remove();
      const hidden = current !== null && skin.animations.get(current).hideOutfit;
      const made = items.map((item) => {
        const image = partCanvas(item.file, 'data-accessory', item.file, item.z);
        image.className = 'kessa-accessory';
        image.style.opacity = '0';
        insertByZ(boneElements.get(item.bone), image, item.z);
        return image;
      });
      accessories = made;
      const fadeIn = () => {
        if (accessories !== made) return;
        if (made.length) void root.offsetWidth;
        for (const image of made) image.style.opacity = hidden ? '0' : '1';
      };
      if (drawnPixels === 0 || made.length === 0) {
        fadeIn();
        return;
      }
      const pixels = drawnPixels;
      decodeFiles(skin, made.map((image) => image.dataset.file)).then((decoded) => {
        if (accessories !== made) return;
        for (const image of made) drawInto(image, decoded.get(image.dataset.file), drawnPixels || pixels);
        fadeIn();
      }).catch((error) => console.warn('accessorio non disegnato', error));
    },

    // Rasterises every part and accessory for `pixels` device pixels across the
    // drawing square, all in one frame; nothing when they are drawn at that size.
    // True when it drew.
    async drawAt(pixels) {
      const wanted = Math.max(1, Math.round(pixels));
      if (wanted === (drawingPixels || drawnPixels)) return false;
      drawing += 1;
      const mine = drawing;
      drawingPixels = wanted;
      const canvases = [...partImages.values(), ...accessories];
      let decoded;
      try {
        decoded = await decodeFiles(skin, canvases.map((canvas) => canvas.dataset.file));
      } catch (error) {
        firstDrawnDone();
        throw error;
      }
      if (mine !== drawing) return false;
      drawingPixels = 0;
      for (const canvas of [...partImages.values(), ...accessories]) {
        const image = decoded.get(canvas.dataset.file);
        if (image) drawInto(canvas, image, wanted);
      }
      drawnPixels = wanted;
      rasterisations += 1;
      if (current !== null) root.style.visibility = '';
      firstDrawnDone();
      return true;
    },

    // Settles once the parts were first drawn, or their drawing failed.
    firstDrawn,

    get drawnPixels() {
      return drawnPixels;
    },
    get rasterisations() {
      return rasterisations;
    },

    hidesOutfit: () => current !== null && skin.animations.get(current).hideOutfit,

    playPoof() {
      const duration = skin.poof.duration;
      for (const element of poofBones) animate(element, POOF_FRAMES, { duration, easing: 'ease-out' }, 'poof');
      return duration;
    },

    setPaused(value) {
      if (value === paused) return;
      paused = value;
      if (paused) {
        for (const running of root.getAnimations({ subtree: true })) {
          if (running.playState === 'running') {
            running.pause();
            pausedByUs.add(running);
          }
        }
        stepper?.pause();
      } else {
        for (const running of pausedByUs) if (running.playState === 'paused') running.play();
        pausedByUs.clear();
        stepper?.resume();
      }
    },
  };
  return rig;
}
