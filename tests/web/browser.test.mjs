// The playground in a real browser: Debian's chromium, driven by
// playwright-core, the site served on 127.0.0.1. The file the page offers
// must be the very file the tonerender program writes for the same score.
//
// Settings (environment): TONERENDER_SITE (the site, default build-web/web),
// TONERENDER_PROGRAM (the native program, default build/tonerender), CHROMIUM
// (default: chromium on PATH), TONERENDER_SCREENSHOTS (a directory for the
// screenshots, default the site's parent directory).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { siteDir } from './load_module.mjs';

const program = process.env.TONERENDER_PROGRAM ?? new URL('../../build/tonerender', import.meta.url).pathname;
const screenshots = process.env.TONERENDER_SCREENSHOTS ?? dirname(siteDir);
const chromiumPath = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The program's sound.wav for `score`: it reads notes.txt in its working
// directory and writes beside its executable, so a copy runs in a fresh one.
function programOutput(score) {
  const dir = mkdtempSync(join(tmpdir(), 'tonerender-web-'));
  try {
    copyFileSync(program, join(dir, 'tonerender'));
    execFileSync('chmod', ['+x', join(dir, 'tonerender')]);
    writeFileSync(join(dir, 'notes.txt'), score);
    execFileSync(join(dir, 'tonerender'), { cwd: dir });
    return readFileSync(join(dir, 'sound.wav'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

let server;
let origin;
let browser;

before(async () => {
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(siteDir, path.endsWith('/') ? `${path}index.html` : path);
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  // Chromium's sandbox refuses to run as root (CI runs as root).
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

async function openPage(viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) {
      problems.push(`request outside the site: ${request.url()}`);
    }
  });
  await page.goto(`${origin}/`);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, problems };
}

// Renders what #score holds (by `how`: a click or the keyboard) and waits for
// the new download link.
async function render(page, how = () => page.click('#render')) {
  const before = await page.getAttribute('#download', 'href');
  await how();
  await page.waitForFunction(
    (old) => {
      const href = document.querySelector('#download').getAttribute('href');
      return (href && href !== old) || !document.querySelector('#error').hidden;
    },
    before,
    { timeout: 120_000 },
  );
  assert.equal(await page.isHidden('#error'), true, await page.textContent('#error'));
}

async function downloaded(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'sound.wav');
  return readFileSync(await download.path());
}

async function tableKinds(page) {
  return page.$$eval('#tokens tbody tr', (rows) => rows.map((row) => row.dataset.kind));
}

// Each score with the kinds of its fields, by hand.
const scores = [
  {
    name: 'multi-byte characters',
    score: 'T3,L8,A2,é,€,C2,🎵,P,Cs3',
    kinds: ['tempo', 'length', 'note', 'nothing', 'nothing', 'note', 'nothing', 'note', 'note'],
    keyboard: true,
  },
  {
    name: 'blanks, empty fields and a byte-order mark',
    score: ' C2,T2, ,,\uFEFFA2,c2,L4,E2 ,,G2,T,B1,',
    kinds: [
      'nothing',
      'tempo',
      'nothing',
      'nothing',
      'nothing',
      'nothing',
      'length',
      'nothing',
      'nothing',
      'note',
      'zero-duration',
      'note',
      'nothing',
    ],
    tokens: ['␣C2', 'T2', '␣', '(empty)', 'BOMA2', 'c2', 'L4', 'E2␣', '(empty)', 'G2', 'T', 'B1', '(empty)'],
  },
  // Last, for the screenshot: a tune with slips of every sort.
  {
    name: 'a tune with slips',
    score: 'T2,L4,C2,D2,E2,C2, C2,d2,E2,C2,L,E2,F2,L4,G2,,L2,G2',
    kinds: [
      'tempo',
      'length',
      'note',
      'note',
      'note',
      'note',
      'nothing',
      'nothing',
      'note',
      'note',
      'zero-duration',
      'note',
      'note',
      'length',
      'note',
      'nothing',
      'length',
      'note',
    ],
  },
];

test('each score downloads as the program writes it, and the table lists its fields; screenshot', async () => {
  const { page, problems } = await openPage();
  for (const { name, score, kinds, tokens, keyboard } of scores) {
    await page.fill('#score', score);
    await render(page, keyboard ? () => page.press('#score', 'Control+Enter') : undefined);
    const bytes = await downloaded(page);
    assert.equal(sha256(bytes), sha256(programOutput(score)), name);
    assert.deepEqual(await tableKinds(page), kinds, name);
    if (tokens) {
      const shown = await page.$$eval('#tokens tbody td.token', (cells) => cells.map((cell) => cell.textContent));
      assert.deepEqual(shown, tokens, name);
    }
  }
  await page.screenshot({ path: join(screenshots, 'playground.png'), fullPage: true });
  // The rows that do nothing or sound silent stand out, with a reason.
  const outstanding = await page.$$eval('#tokens tbody tr.stands-out td.reason', (cells) =>
    cells.map((cell) => cell.textContent),
  );
  // The library's sentences, with the token a slip nearly is and the field
  // that made the duration 0.
  assert.ok(outstanding.some((text) => text.startsWith('A blank') && text.endsWith('Did you mean “C2”?')), outstanding.join('\n'));
  assert.ok(outstanding.some((text) => text.startsWith('Letter case counts') && text.endsWith('Did you mean “D2”?')), outstanding.join('\n'));
  assert.ok(outstanding.some((text) => text.includes('single silent sample. Made 0 by field 11.')), outstanding.join('\n'));
  const reasons = await page.$$eval('#tokens tbody tr', (rows) => rows.map((row) => row.dataset.reason));
  assert.deepEqual(reasons.slice(6, 8), ['blank', 'wrong-case']);
  assert.deepEqual(reasons.slice(10, 13), ['length-piece', 'silent-note', 'silent-note']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an example from the picker renders as the program renders its notes.txt, also on a phone', async () => {
  const { page, problems } = await openPage();
  await page.selectOption('#example', 'frere-jacques');
  const file = readFileSync(new URL('../../examples/frere-jacques/notes.txt', import.meta.url));
  await page.waitForFunction((text) => document.querySelector('#score').value === text, file.toString('utf8'));
  await render(page);
  assert.equal(sha256(await downloaded(page)), sha256(programOutput(file)));
  const fields = file.toString('utf8').split('\n')[0].split(',').length;
  assert.equal((await tableKinds(page)).length, fields);
  assert.match(await page.getAttribute('#player', 'src'), /^blob:/);
  assert.deepEqual(problems, []);
  await page.close();

  // On a phone the page fits its width; only the table scrolls sideways.
  const phone = await openPage({ width: 390, height: 844 });
  await render(phone.page);
  const overflow = await phone.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the phone`);
  await phone.page.screenshot({ path: join(screenshots, 'playground-phone.png'), fullPage: true });
  await phone.page.close();
});

test('a long render keeps the page responsive and shows its progress', async () => {
  const { page, problems } = await openPage();
  // Every note at every duration, twice: 992 tones, 87 MB.
  const notes = readFileSync(new URL('../audio/tone_digests.txt', import.meta.url), 'utf8')
    .split('\n')
    .map((line) => line.split(' '))
    .filter((fields) => fields[1] === '4')
    .map((fields) => fields[0]);
  const once = ['T1', 'T2', 'T3', 'L2', 'L4', 'L8', 'L16'].map((d) => `${d},${notes.join(',')}`).join(',');
  const score = `${once},4,${notes.join(',')},${once}`;
  await page.fill('#score', score);
  // The longest gap between timer ticks on the page's thread, and every
  // progress value shown.
  await page.evaluate(() => {
    const meter = { longest: 0, last: performance.now(), running: true, ticks: 0, values: new Set() };
    window.meter = meter;
    const tick = () => {
      const now = performance.now();
      meter.longest = Math.max(meter.longest, now - meter.last);
      meter.last = now;
      meter.ticks += 1;
      if (meter.running) setTimeout(tick, 10);
    };
    tick();
    const progress = document.querySelector('#progress');
    new MutationObserver(() => meter.values.add(progress.value / progress.max)).observe(progress, {
      attributes: true,
    });
  });
  await render(page);
  await page.waitForTimeout(300); // the work right after the result counts too
  const { longest, ticks, values } = await page.evaluate(() => {
    window.meter.running = false;
    return { longest: window.meter.longest, ticks: window.meter.ticks, values: [...window.meter.values] };
  });
  // The probe must have run all along for its longest gap to mean anything.
  assert.ok(ticks >= 20, `the page's timer ticked only ${ticks} times`);
  assert.ok(longest < 250, `the page's thread was blocked for ${longest.toFixed(0)} ms`);
  assert.ok(values.some((v) => v > 0 && v < 1), `progress values: ${values.join(', ')}`);
  assert.equal(sha256(await downloaded(page)), sha256(programOutput(score)));
  // The table shows 200 rows at first, and 200 more on each request.
  const fields = score.split(',').length;
  assert.equal((await tableKinds(page)).length, 200);
  while (await page.isVisible('#more-tokens')) await page.click('#more-tokens');
  assert.equal((await tableKinds(page)).length, fields);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a large sound is asked about first, and running out of memory is said plainly', async () => {
  const { page, problems } = await openPage();
  const hrefBefore = await page.getAttribute('#download', 'href');
  // 600 notes of 4 s: 212 MB. Declined: nothing is rendered.
  await page.fill('#score', `T1,${'C0,'.repeat(600)}`);
  const declined = new Promise((resolve) =>
    page.once('dialog', async (dialog) => {
      resolve(dialog.message());
      await dialog.dismiss();
    }),
  );
  await page.click('#render');
  assert.match(await declined, /211\.7 MB/);
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Not rendered'));
  assert.equal(await page.getAttribute('#download', 'href'), hrefBefore);

  // 6100 notes of 4 s: 2.15 GB, more than the module can hold. Accepted: the
  // render fails for memory, and says so.
  await page.fill('#score', `T1,${'C0,'.repeat(6100)}`);
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#render');
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#error'), /^Out of memory/);
  assert.equal(await page.getAttribute('#download', 'href'), hrefBefore);
  assert.equal(await page.isEnabled('#render'), true);
  assert.deepEqual(problems, []);
  await page.close();
});
