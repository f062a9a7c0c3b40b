// Sample answers for the reminders page, around the tests' today, Monday
// 2 March 2026.

export const TODAY = '2026-03-02';
export const NOON = '2026-03-02T10:00:00';

export const reminder = (id, due_date, text, fields = {}) => ({
  id, due_date, due_time: null, text, origin: 'manual', document_id: null, document_name: null, ...fields,
});

export const note = (id, text, created_at = '2026-03-02 09:30:00') => ({ id, text, created_at });

export const view = (upcoming = [], recent = [], db_available = true) => ({ upcoming, recent, db_available });

// Two upcoming (today, one from a document; tomorrow, from the chat), two past.
export function sampleView() {
  return view(
    [
      reminder(11, '2026-03-03', 'Rinnovare il passaporto', { origin: 'chat', due_time: '09:00' }),
      reminder(10, TODAY, 'Pagare la bolletta', { origin: 'document', document_id: 7, document_name: 'bolletta-enel.pdf' }),
    ],
    [
      reminder(20, '2026-03-01', 'Chiamare il dentista'),
      reminder(21, '2026-02-10', 'Scadenza TARI', { origin: 'document', document_id: null, document_name: null }),
    ],
  );
}

export const sampleNotes = () => [note(3, 'codice del cancello 6914'), note(2, 'targa AB123CD', '2026-02-14 18:00:00')];
