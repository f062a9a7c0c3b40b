// The six tidy-up categories in their fixed order: key, Italian label,
// English label.
export const CATEGORIES = [
  ['lavoro', 'Lavoro', 'Work'],
  ['viaggio', 'Viaggio', 'Travel'],
  ['scuola', 'Scuola', 'School'],
  ['fatture', 'Fatture', 'Invoices'],
  ['personale', 'Personale', 'Personal'],
  ['altro', 'Altro', 'Other'],
];
