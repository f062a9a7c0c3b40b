// The tidy-up the preview tests start from, for the page's rules and for the
// page in the browser alike.

export const TODAY = '2025-05-14';

// An invoice with an amount and four deadlines (today, yesterday, later, an
// impossible date), a scan without analysis, and a file tidied before.
export function sampleBatch(overrides = {}) {
  return {
    id: 9,
    category: 'fatture',
    folder_name: 'Bollette',
    destination_dir: '/home/anna/Documenti/Fatture/Bollette',
    destination_warning: null,
    move_files: false,
    cloud_warning: null,
    not_read: 0,
    rejected: [],
    items: [
      {
        id: 1, original_name: 'enel.pdf', proposed_name: 'fattura_enel.pdf', status: 'ok', ocr: false, ocr_error: null, duplicate_of: null,
        analysis: {
          tipo: 'fattura', data_documento: '2025-05-02', mittente: 'Enel', riassunto: 'Bolletta della luce', parole_chiave: ['luce'],
          importo_centesimi: 9460,
          scadenze: [
            { data: TODAY, descrizione: 'pagare' }, { data: '2025-05-13', descrizione: 'ieri' },
            { data: '2025-06-30', descrizione: 'seconda rata' }, { data: '2025-02-30', descrizione: 'sbagliata' },
          ],
        },
      },
      {
        id: 2, original_name: 'scan.jpg', proposed_name: 'da_verificare_scan.jpg', status: 'no_text', ocr: true, ocr_error: null,
        duplicate_of: null, analysis: null,
      },
      {
        id: 3, original_name: 'vecchio.pdf', proposed_name: 'vecchio.pdf', status: 'duplicate', ocr: false, ocr_error: null, analysis: null,
        duplicate_of: { document_id: 4, organized_at: '2025-03-02 10:00:00', where_label: 'Fatture/Bollette' },
      },
    ],
    ...overrides,
  };
}

export const REREAD = {
  id: 3, original_name: 'vecchio.pdf', proposed_name: 'ricevuta_acme.pdf', status: 'ok', ocr: false, ocr_error: null, duplicate_of: null,
  analysis: {
    tipo: 'ricevuta', data_documento: null, mittente: null, riassunto: '', parole_chiave: [], importo_centesimi: 12345,
    scadenze: [{ data: '2025-05-20', descrizione: 'rata' }],
  },
};
