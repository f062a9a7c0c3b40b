// The main page module: the language of the page, one wrapper per page
// command, one subscription per event, the page log and formatting. Every
// page imports it first; it finishes loading only once the language is
// settled, so page scripts always see their final pageLanguage.
//
// A failed command rejects with its error text, which pages show unchanged.

import { invoke, listen, insideShell, shellLog } from './bridge.js';
import { languageFromCode, localeFor, fallbackLanguage } from './language.js';
import {
  formatCentsIn,
  formatDateIn,
  formatGigabytesIn,
  formatNumberIn,
} from './format.js';

export { insideShell };

async function settleLanguage() {
  const fallback = () => fallbackLanguage(globalThis.location?.search, globalThis.navigator?.language);
  if (!insideShell) return fallback();
  try {
    return languageFromCode(await invoke('get_ui_language'));
  } catch (error) {
    console.error('get_ui_language', error);
    return fallback();
  }
}

export const pageLanguage = await settleLanguage();
export const isEnglish = pageLanguage === 'en';
export const pageLocale = localeFor(pageLanguage);
document.documentElement.lang = pageLanguage;

export function pickText(italian, english) {
  return isEnglish ? english : italian;
}
export const t = pickText;

// ---- events ---------------------------------------------------------------

// Hands the handler each event's payload; resolves, once the subscription
// stands, with the function that ends it.
export function subscribe(event, handler) {
  return listen(event, handler);
}

export const onAnim = (handler) => subscribe('kessa://anim', handler);
export const onLook = (handler) => subscribe('kessa://look', handler);
export const onSound = (handler) => subscribe('kessa://sound', handler);
export const onVisible = (handler) => subscribe('kessa://visible', handler);
export const onClip = (handler) => subscribe('kessa://clip', handler);
export const onOutfit = (handler) => subscribe('kessa://outfit', handler);
export const onSeasonal = (handler) => subscribe('kessa://seasonal', handler);
export const onSay = (handler) => subscribe('kessa://say', handler);
export const onBubbleHide = (handler) => subscribe('kessa://bubble-hide', handler);
export const onAsk = (handler) => subscribe('kessa://ask', handler);
export const onAskClose = (handler) => subscribe('kessa://ask-close', handler);

// Follows interface-language changes by reloading the page (inside the shell
// only). Windows that may not listen keep their language until reopened.
export async function watchLanguage() {
  if (!insideShell) return;
  try {
    await subscribe('kessa://language', (payload) => {
      if (languageFromCode(payload) !== pageLanguage) location.reload();
    });
  } catch (error) {
    console.warn('kessa://language', error);
  }
}

// ---- page log -------------------------------------------------------------

const LOG_INFO = 3;
const LOG_LOCATION = 'ketta';

export function pageLog(message) {
  if (!insideShell) {
    console.info(message);
    return;
  }
  shellLog(LOG_INFO, message, LOG_LOCATION).catch((error) => console.debug('log', error));
}

// ---- formatting -----------------------------------------------------------

export const formatDate = (date, long = false) => formatDateIn(pageLanguage, date, long);
export const formatNumber = (value, decimals = 0) => formatNumberIn(pageLanguage, value, decimals);
export const formatCents = (cents) => formatCentsIn(pageLanguage, cents);
export const formatGigabytes = (bytes) => formatGigabytesIn(pageLanguage, bytes);

// ---- command wrappers (arguments in the order and under the keys the
// commands read) -------------------------------------------------------------

// pet
export const dropFiles = (paths) => invoke('drop_files', { paths });
export const kessaInput = (kind, data = null) => invoke('kessa_input', { kind, data });
export const getKessaState = () => invoke('get_kessa_state');
export const loadSkin = () => invoke('load_skin');

// bubble
export const bubbleHold = (hold) => invoke('bubble_hold', { hold });

// ask
export const getPendingAsk = () => invoke('get_pending_ask');
export const answerAsk = (id, action) => invoke('answer_ask', { id, action });

// preview
export const getPendingBatch = () => invoke('get_pending_batch');
export const confirmBatch = (edit) => invoke('confirm_batch', { edit });
export const cancelBatch = () => invoke('cancel_batch');
export const previewDestination = (batchId, category, folderName) =>
  invoke('preview_destination', { batchId, category, folderName });
export const reclassifyItem = (batchId, itemId) => invoke('reclassify_item', { batchId, itemId });

// settings
export const getSettings = () => invoke('get_settings');
export const saveSettings = (values, moveConfirmed = false) =>
  invoke('save_settings', { values, moveConfirmed });
export const testDestination = (template, category) => invoke('test_destination', { template, category });
export const pickFolder = () => invoke('pick_folder');
export const listOperations = (limit = 50) => invoke('list_operations', { limit });
export const undoLast = (operationId) => invoke('undo_last', { operationId });
export const clearHistory = () => invoke('clear_history');
export const getHistoryState = () => invoke('get_history_state');
export const listAmounts = (limit = 100) => invoke('list_amounts', { limit });
export const openLicenses = () => invoke('open_licenses');
export const openProjectPage = (page) => invoke('open_project_page', { page });
export const openWelcome = () => invoke('open_welcome');
export const getHardware = () => invoke('get_hardware');
export const setModel = (id) => invoke('set_model', { id });
export const deleteModel = (id) => invoke('delete_model', { id });
export const setAutostart = (enabled) => invoke('set_autostart', { enabled });

// welcome
export const finishWelcome = (close) => invoke('finish_welcome', { close });

// reminders and notes
export const listReminders = () => invoke('list_reminders');
export const addReminder = (date, time, text) => invoke('add_reminder', { date, time: time ?? null, text });
export const deleteReminder = (id) => invoke('delete_reminder', { id });
export const listNotes = (limit = 200) => invoke('list_notes', { limit });
export const addNote = (text) => invoke('add_note', { text });
export const deleteNote = (id) => invoke('delete_note', { id });
export const exportRemindersIcs = () => invoke('export_reminders_ics');
export const openDocument = (id) => invoke('open_document', { id });
export const revealDocument = (id) => invoke('reveal_document', { id });

// PDF tools
export const pdfCanPick = () => invoke('pdf_can_pick');
export const pdfPick = (what) => invoke('pdf_pick', { what });
export const pdfInspect = (paths) => invoke('pdf_inspect', { paths });
export const pdfCombine = (paths) => invoke('pdf_combine', { paths });
export const pdfExtract = (path, pages) => invoke('pdf_extract', { path, pages });
export const pdfShow = (path, reveal) => invoke('pdf_show', { path, reveal });
export const pdfUndo = (path) => invoke('pdf_undo', { path });
