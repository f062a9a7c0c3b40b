// Page-side readers of the pet's rig, run through page.evaluate.

// For each bone: its Web Animations with their keyframe transforms.
export function readBoneAnimations(bone) {
  const element = document.querySelector(`.kessa-bone[data-bone="${bone}"]`);
  return element.getAnimations().map((animation) => {
    const timing = animation.effect.getTiming();
    return {
      duration: timing.duration,
      iterations: timing.iterations,
      rate: animation.playbackRate,
      state: animation.playState,
      transforms: animation.effect.getKeyframes().map((frame) => frame.transform).filter(Boolean),
      opacities: animation.effect.getKeyframes().map((frame) => frame.opacity).filter((o) => o !== undefined),
    };
  });
}

// The keyframe transforms of the track running on a bone (the one animation
// with more than the two keyframes of a blend), or null.
export function readTrack(bone) {
  const element = document.querySelector(`.kessa-bone[data-bone="${bone}"]`);
  const track = element.getAnimations().find((a) => a.effect.getKeyframes().length > 2);
  if (!track) return null;
  return {
    transforms: track.effect.getKeyframes().map((frame) => frame.transform),
    rate: track.playbackRate,
    state: track.playState,
    iterations: track.effect.getTiming().iterations,
  };
}

export function readPartOpacity(part) {
  return document.querySelector(`[data-part="${part}"]`).style.opacity;
}

export function readAccessories() {
  return [...document.querySelectorAll('[data-accessory]')].map((image) => ({
    file: image.dataset.accessory,
    bone: image.parentElement.dataset.bone,
    opacity: image.style.opacity,
  }));
}
