// A node test reporter that ends the run with one plain line,
// "pages: N passed, N failed" (", N skipped" when some were), so the page
// tests close like every other test kind. Suites and the per-file wrappers
// are not counted; a file that fails to load counts as one failure.

export default async function* summary(source) {
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    const { data } = event;
    if (data.details?.type === 'suite') continue;
    const isFile = data.nesting === 0 && typeof data.file === 'string' && data.name === data.file;
    if (isFile && event.type === 'test:pass') continue;
    if (data.skip !== undefined || data.todo !== undefined) skipped += 1;
    else if (event.type === 'test:pass') passed += 1;
    else failed += 1;
  }
  yield `pages: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}\n`;
}
