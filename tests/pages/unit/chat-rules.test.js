import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  acceptsResults, attachmentSummary, autoCloseDelay, autoCloseWaits, cardDatePart, createRequestIds, detailLine,
  doneArrived, neededHeight, readingText, sendAnswered, sendFailed, sendStarted,
} from '../../../web/chat/chat-rules.js';

describe('chat bar: the height it asks for', () => {
  const cases = [
    ['hidden panel', true, 0, 56],
    ['hidden panel with a stale size', true, 120, 56],
    ['a 100.2 px panel', false, 100.2, 163],
    ['a 100 px panel', false, 100, 162],
    ['a 314 px panel', false, 314, 376],
  ];
  for (const [name, hidden, height, expected] of cases) {
    it(name, () => assert.equal(neededHeight(hidden, height), expected));
  }
});

describe('chat cards: the date part and the detail line', () => {
  const now = new Date(2026, 5, 1, 12, 0);
  const cases = [
    ['it', 'document', '2026-03-05', '5 mar'],
    ['en', 'document', '2026-03-05', '5 Mar'],
    ['it', 'document', '2025-12-31', '31 dic 2025'],
    ['it', 'note', '2026-03-05 10:00:00', '5 mar'],
    ['it', 'file', '2026-03-05', 'modificato il 5 mar'],
    ['en', 'file', '2026-03-05T08:30', 'modified on 5 Mar'],
    ['it', 'reminder', '2026-03-05', ''],
    ['it', 'document', '2026-03', ''],
    ['it', 'document', null, ''],
    ['it', 'document', 'marzo 2026', ''],
    ['it', 'document', '2026-02-30', ''],
    ['it', 'document', '2026-13-01', ''],
  ];
  for (const [language, kind, date, expected] of cases) {
    it(`${language} ${kind} ${date}`, () => assert.equal(cardDatePart(language, kind, date, now), expected));
  }

  it('joins detail and date with a middle dot, leaving out empty parts', () => {
    assert.equal(detailLine('Documenti/Fatture · Enel', '5 mar'), 'Documenti/Fatture · Enel · 5 mar');
    assert.equal(detailLine('', '5 mar'), '5 mar');
    assert.equal(detailLine('Documenti', ''), 'Documenti');
    assert.equal(detailLine('', ''), '');
    assert.equal(detailLine(null, 'modified on 5 Mar'), 'modified on 5 Mar');
  });
});

describe('chat attachments: the reading text and the summary', () => {
  const image = ["Leggo il testo dell'immagine…", 'Reading the text in the image…'];
  const document = ['Leggo il documento…', 'Reading the document…'];
  const cases = [
    ['scan.PNG', image],
    ['foto.jpeg', image],
    ['foto.jpg', image],
    ['IMG_0001.HEIC', image],
    ['pagina.heif', image],
    ['pagina.bmp', image],
    ['fax.tiff', image],
    ['fax.TIF', image],
    ['contratto.pdf', document],
    ['scan.png.pdf', document],
    ['/home/anna/Leggimi', document],
    ['archivio.png.zip', document],
  ];
  for (const [name, [italian, english]] of cases) {
    it(name, () => {
      assert.equal(readingText('it', name), italian);
      assert.equal(readingText('en', name), english);
    });
  }

  const summaries = [
    [{ name: 'a.pdf', pages: 1, chars: 10, truncated: false, image_text: null }, '1 pagina', '1 page'],
    [{ name: 'a.pdf', pages: 12, chars: 10, truncated: false, image_text: null }, '12 pagine', '12 pages'],
    [{ name: 'a.pdf', pages: 30, chars: 60000, truncated: true, image_text: null },
      "30 pagine · lungo, leggo l'inizio", '30 pages · long, reading the start'],
    [{ name: 'a.png', pages: 1, chars: 5, truncated: false, image_text: 'ciao' }, "testo dall'immagine", 'text from the image'],
    [{ name: 'a.png', pages: 1, chars: 60000, truncated: true, image_text: 'x' },
      "testo dall'immagine · lungo, leggo l'inizio", 'text from the image · long, reading the start'],
  ];
  for (const [attachment, italian, english] of summaries) {
    it(`summary: ${italian}`, () => {
      assert.equal(attachmentSummary('it', attachment), italian);
      assert.equal(attachmentSummary('en', attachment), english);
    });
  }
});

describe('chat bar: closing by itself', () => {
  it('waits 60 s before any request or attachment, 20 s after', () => {
    assert.equal(autoCloseDelay({ answered: false, attached: false }), 60000);
    assert.equal(autoCloseDelay({ answered: true, attached: false }), 20000);
    assert.equal(autoCloseDelay({ answered: false, attached: true }), 20000);
    assert.equal(autoCloseDelay({ answered: true, attached: true }), 20000);
  });

  it('waits another round while the dots run, an attach runs or within the attach grace', () => {
    const now = 1_000_000;
    const cases = [
      [{ typing: false, attaching: false, now, graceUntil: 0 }, false],
      [{ typing: true, attaching: false, now, graceUntil: 0 }, true],
      [{ typing: false, attaching: true, now, graceUntil: 0 }, true],
      [{ typing: false, attaching: false, now, graceUntil: now + 1 }, true],
      [{ typing: false, attaching: false, now, graceUntil: now }, false],
    ];
    for (const [situation, waits] of cases) assert.equal(autoCloseWaits(situation), waits, JSON.stringify(situation));
  });
});

describe('chat requests: which events count', () => {
  // Each step: ['send'] | ['answer', id] | ['fail'] | ['results', id, accepted]
  // | ['done', id, stopsTyping, accepted].
  const orders = [
    ['a request answered, then its results and done', [
      ['send'], ['answer', 1], ['results', 1, true], ['done', 1, true, true]]],
    ['done before the chat_send answer still stops the dots', [
      ['send'], ['results', 1, true], ['done', 1, true, true], ['answer', 1, true]]],
    ['results and done of an older request after a newer one was sent', [
      ['send'], ['answer', 1], ['send'], ['results', 1, false], ['answer', 2], ['results', 1, false],
      ['results', 2, true], ['done', 1, false, false], ['done', 2, true, true]]],
    ['a late done of the answered request while the next send is out leaves the dots on', [
      ['send'], ['answer', 3], ['send'], ['done', 3, false, false], ['answer', 4, false], ['done', 4, true, true]]],
    ['a failed send', [
      ['send'], ['answer', 1], ['done', 1, true, true], ['send'], ['fail'], ['results', 1, false]]],
    ['an answer overtaken by a later one changes nothing', [
      ['send'], ['send'], ['answer', 6, false], ['answer', 5, false], ['results', 5, false], ['results', 6, true]]],
  ];
  for (const [name, steps] of orders) {
    it(name, () => {
      const ids = createRequestIds();
      for (const [step, ...args] of steps) {
        const where = `${step} ${args.join(' ')}`;
        if (step === 'send') sendStarted(ids);
        if (step === 'fail') sendFailed(ids);
        if (step === 'answer') {
          const stops = sendAnswered(ids, args[0]);
          if (args.length > 1) assert.equal(stops, args[1], where);
        }
        if (step === 'results') assert.equal(acceptsResults(ids, args[0]), args[1], where);
        if (step === 'done') assert.deepEqual(doneArrived(ids, args[0]), { stopTyping: args[1], accepted: args[2] }, where);
      }
    });
  }
});
