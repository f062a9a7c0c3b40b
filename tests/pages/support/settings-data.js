// Sample answers for the settings page: a settings view as get_settings and
// save_settings give it, history and amounts rows, and hardware reports.

export const GIB = 2 ** 30;

export const PERSONA_IT = 'Sei la ketta di Brivo: rispondi in modo breve e gentile.';

export function editable(overrides = {}) {
  return {
    destination_root: null,
    destinations: { fatture: 'Fatture/{anno}' },
    move_files: false,
    watch: { enabled: true, folder: null, extensions: ['pdf', 'docx'] },
    reminders: { from_time: '08:30', morning_brief: true },
    pet: {
      sleep_idle_minutes: 30, night_start: '23:00', night_end: '07:00', tricks: true, climb_windows: true,
      hide_edges: false, seasonal: true, size: 'normale', activity: 'normale',
    },
    dnd: false,
    personality: PERSONA_IT,
    search: { roots: ['/home/anna/Progetti'], read_contents: true },
    focus: { minutes: 25, break_minutes: 5 },
    sound: { enabled: true, volume: 0.6 },
    ocr_enabled: true,
    allow_low_ram: false,
    pause: { enabled: true, minutes: 50 },
    shortcut: { enabled: true, keys: 'Ctrl+Alt+F' },
    language: 'auto',
    ...overrides,
  };
}

export function settingsView(overrides = {}, values = {}) {
  return {
    values: editable(values),
    portable: false,
    can_pick_folder: true,
    default_destination: '/home/anna/Scrivania/Riordinati',
    downloads_dir: '/home/anna/Downloads',
    data_dir: '/home/anna/.local/share/brivo',
    version: '0.9.0',
    db_available: true,
    default_personality: PERSONA_IT,
    search_limits: { max_depth: 8, max_files: 20000, max_seconds: 10, max_results: 20, content_max_files: 40, content_max_mb: 10 },
    ocr: { available: true, languages: ['it', 'en'], missing: [] },
    autostart: { available: true, enabled: false, blocked: null },
    shortcut_error: null,
    system_language: 'it',
    ...overrides,
  };
}

export const operation = (id, fields = {}) => ({
  id, created_at: '2025-05-14 09:15:00', kind: 'copy', category: 'fatture', dest_dir: '/home/anna/Scrivania/Riordinati/Fatture',
  files: 2, undone: false, other_machine: false, ...fields,
});

export const amount = (year, sender, total_cents, count) => ({ year, sender, total_cents, count });

export function model(id, fields = {}) {
  const small = id === 'ministral-3b';
  return {
    id, label: small ? 'Ministral 3 3B' : 'Ministral 3 8B', size: small ? Math.round(2.1 * GIB) : Math.round(4.8 * GIB),
    license: 'Apache 2.0', present: false, active: false, recommended: false, blocked: null, partial: 0,
    needed_space: small ? Math.round(2.1 * GIB) : Math.round(4.8 * GIB), last_error: null, ...fields,
  };
}

export function hardware(overrides = {}) {
  return {
    mem: { total_ram: 16 * GIB, available_ram: 6 * GIB, gpu: null },
    gpu_off: false,
    portable: false,
    file_system: null,
    free_space: 120 * GIB,
    models: [
      model('ministral-3b', { present: true, active: true }),
      model('ministral-8b', { recommended: true }),
    ],
    reason: 'Con 16 GB di memoria va bene il modello grande.',
    low_ram: false,
    allow_low_ram: false,
    custom_model: false,
    download: null,
    ...overrides,
  };
}

// The same report while ministral-8b downloads, `done` bytes of its size.
export function downloading(done, extra = {}) {
  const total = Math.round(4.8 * GIB);
  const report = hardware();
  report.models[1].partial = done;
  report.models[1].needed_space = total - done;
  report.free_space = 120 * GIB - done;
  report.download = { id: 'ministral-8b', done, total, eta_secs: 240, speed_bps: 12500000, retrying: false, ...extra };
  return report;
}
