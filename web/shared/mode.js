// How a page knows where it runs. Inside the program the pages load from the
// brivo: scheme and the shell injects window.__BRIVO_SHELL__ before any page
// script. With the bridge present the page talks to the shell; on the brivo:
// scheme without it something is broken, and the page reports it instead of
// quietly switching to the browser simulation; anywhere else (a plain browser
// during development) the in-page simulation answers.

export const SHELL_GLOBAL = '__BRIVO_SHELL__';
export const PROGRAM_SCHEME = 'brivo:';

export function decideMode(protocol, bridge) {
  if (bridge && typeof bridge === 'object' && typeof bridge.invoke === 'function') return 'shell';
  if (protocol === PROGRAM_SCHEME) return 'missing';
  if (bridge !== undefined && bridge !== null) return 'missing';
  return 'browser';
}
