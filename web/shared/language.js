// Language rules shared by every page. Pure functions: no access to the page,
// so the same code runs under node's test runner.

// A code counts as Italian when, trimmed, it is "it" alone or followed by "-"
// or "_" (any letter case); everything else, the empty code included, is English.
export function isItalianCode(code) {
  if (typeof code !== 'string') return false;
  return /^it(?:[-_]|$)/i.test(code.trim());
}

export function languageFromCode(code) {
  return isItalianCode(code) ? 'it' : 'en';
}

export function localeFor(language) {
  return language === 'en' ? 'en-GB' : 'it-IT';
}

// The fallback used outside the shell, or when get_ui_language fails: the
// "lang" query parameter when present and not empty, else the webview's
// language, else Italian.
export function fallbackLanguage(search, navigatorLanguage) {
  let fromQuery = null;
  try {
    fromQuery = new URLSearchParams(search || '').get('lang');
  } catch {
    fromQuery = null;
  }
  if (fromQuery) return languageFromCode(fromQuery);
  if (navigatorLanguage) return languageFromCode(navigatorLanguage);
  return 'it';
}
