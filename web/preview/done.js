// The done screen: what a confirmed tidy-up did, from the program's report.
// Moved or copied, with the files that failed and the originals that stayed.

import { pickText as t } from '../shared/ipc.js';
import { makeElement } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import { issueList, outside } from './rows.js';

const list = (value) => (Array.isArray(value) ? value : []);

// { title, subtitle, body } for the report; `close` is the screen's button.
export function doneView(report, close) {
  const moved = Boolean(report.moved);
  const failed = list(report.failed);
  const notMoved = list(report.not_moved);
  const failures = failed.length > 0;
  const stayed = notMoved.length > 0;
  const n = list(report.copied).length;
  const f = failed.length;
  const files = n === 1 ? 'file' : 'files';
  const ending = n === 1 ? 'o' : 'i';

  let verb;
  if (moved && stayed) verb = t(`riordinat${ending}`, 'tidied up');
  else if (moved) verb = t(`spostat${ending}`, 'moved');
  else verb = t(`copiat${ending}`, 'copied');

  let title;
  if (failures) {
    if (n > 0) title = t('Completato con errori', 'Completed with errors');
    else title = moved ? t('Spostamento non riuscito', 'Move failed') : t('Copia non riuscita', 'Copy failed');
  } else if (moved && !stayed) {
    title = t(`Completato: ${n} file ${n === 1 ? 'spostato' : 'spostati'}`, `Completed: ${n} ${files} moved`);
  } else {
    title = t(`Completato: ${n} file ${n === 1 ? 'riordinato' : 'riordinati'}`, `Completed: ${n} ${files} tidied up`);
  }

  let subtitle;
  if (failures || stayed) subtitle = t('Alcuni file non sono stati elaborati', 'Some files were not processed');
  else if (moved) subtitle = t("Ogni copia è stata controllata prima di togliere l'originale", 'Each copy was checked before removing the original');
  else subtitle = t('Gli originali non sono stati toccati', "The originals weren't touched");

  let heading;
  if (failures) heading = t(`${n} file ${verb} su ${n + f}`, `${n} of ${n + f} files ${verb}`);
  else if (stayed) heading = t('Messi nella cartella', 'Put in the folder');
  else heading = moved ? t('Tutto spostato nella cartella', 'Everything moved to the folder') : t('Tutto copiato nella cartella', 'Everything copied to the folder');

  let closing;
  if (!moved) closing = t('Gli originali sono rimasti dove stavano.', 'The originals stayed where they were.');
  else if (stayed) closing = t('Gli altri originali sono stati tolti dalla cartella di partenza.', 'The other originals were removed from the source folder.');
  else closing = t('Gli originali sono stati tolti dalla cartella di partenza. Puoi annullare dal menu della ketta.', "The originals were removed from the source folder. You can undo from the kessa's menu.");

  const stayedLabel = t('Originali rimasti al loro posto', 'Originals that stayed where they were');
  const body = makeElement('div', { class: 'done' },
    makeElement('span', { class: failures || stayed ? 'big warn' : 'big success' }, failures || stayed ? uiIcons.bigWarn() : uiIcons.bigCheck()),
    makeElement('h2', {}, heading),
    makeElement('p', { class: 'where', title: String(report.destination_dir ?? '') }, outside(report.destination_dir)),
    failures ? issueList(failed, moved ? t('File non spostati', 'Files not moved') : t('File non copiati', 'Files not copied')) : null,
    stayed ? makeElement('p', { class: 'stayed-note' }, `${stayedLabel}:`) : null,
    stayed ? issueList(notMoved, stayedLabel) : null,
    makeElement('p', { class: 'closing' }, closing),
    close);
  return { title, subtitle, body };
}
