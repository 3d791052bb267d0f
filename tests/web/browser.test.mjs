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
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { siteDir } from './load_module.mjs';
import { program, programImport, programMidi, programOutput } from './program_output.mjs';

const screenshots = process.env.TONERENDER_SCREENSHOTS ?? dirname(siteDir);
const chromiumPath = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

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
// Every path the server was asked for.
const served = [];

before(async () => {
  server = createServer((request, response) => {
    served.push(request.url);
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

async function openPage(viewport = { width: 1280, height: 900 }, path = '/') {
  const page = await browser.newPage({
    viewport,
    acceptDownloads: true,
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) {
      problems.push(`request outside the site: ${request.url()}`);
    }
  });
  await page.goto(`${origin}${path}`);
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

async function downloaded(page, link = '#download', name = 'sound.wav') {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(link)]);
  assert.equal(download.suggestedFilename(), name);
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
  // Over the wave, the notes that sound are labelled: not the silent E2 and
  // F2 that start where G2 does.
  assert.equal(await page.getAttribute('#picture', 'data-labels'), 'C2 D2 E2 C2 E2 C2 G2 G2');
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

test('an example from the picker renders, and its MIDI file is written, as the program does', async () => {
  const { page, problems } = await openPage();
  await page.selectOption('#example', 'frere-jacques');
  const file = readFileSync(new URL('../../examples/frere-jacques/notes.txt', import.meta.url));
  await page.waitForFunction((text) => document.querySelector('#score').value === text, file.toString('utf8'));
  await render(page);
  assert.equal(sha256(await downloaded(page)), sha256(programOutput(file)));
  assert.equal(sha256(await downloaded(page, '#download-midi', 'sound.mid')), sha256(programMidi(file)));
  const fields = file.toString('utf8').split('\n')[0].split(',').length;
  assert.equal((await tableKinds(page)).length, fields);
  assert.match(await page.getAttribute('#player', 'src'), /^blob:/);
  assert.deepEqual(problems, []);
  await page.close();

});

test('on a phone no element is wider than the screen and every reason is in view; screenshot', async () => {
  const { page, problems } = await openPage({ width: 390, height: 844 });
  // Slips of every sort, a long token without a break and a short clip.
  const long = 'x'.repeat(120);
  await page.fill('#score', `T3,L4,C2, C2,d2,L,E2,${long},,G2`);
  await render(page);
  const layout = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const wider = [];
    for (const element of document.body.querySelectorAll('*')) {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && (box.left < -0.5 || box.right > width + 0.5)) {
        wider.push(`${element.tagName.toLowerCase()}#${element.id}.${element.className}: ${box.left}..${box.right}`);
      }
    }
    const reasons = [...document.querySelectorAll('#tokens tbody td.reason')].map((cell) => {
      const box = cell.getBoundingClientRect();
      return { inView: box.left >= 0 && box.right <= width && box.height > 0, cut: cell.scrollWidth > cell.clientWidth };
    });
    return { width, pageWidth: document.documentElement.scrollWidth, wider, reasons };
  });
  assert.equal(layout.pageWidth, layout.width, 'the page scrolls sideways');
  assert.deepEqual(layout.wider, []);
  assert.equal(layout.reasons.length, 10);
  assert.deepEqual(
    layout.reasons.filter((r) => !r.inView || r.cut),
    [],
    'every reason lies whole within the width of the screen',
  );
  await page.screenshot({ path: join(screenshots, 'playground-phone.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the player tells the time of a clip under a second', async () => {
  const { page, problems } = await openPage();
  await page.fill('#score', 'T3,L4,A2');
  await render(page);
  // 0.25 s of sound: the browser's own control would show 0:00 / 0:00.
  assert.match(await page.textContent('#player-time'), /^0\.\d{3} s \/ 0\.250 s$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a copied link holds the score, and opening it brings the score back', async () => {
  const { page, problems } = await openPage();
  // Characters that mean something in a URL, blanks, a byte-order mark,
  // multi-byte characters and a second line.
  const score = ' C2,\uFEFFA2,é,🎵,#x,50%,a&b=c,+,T2,L4,E2\nC2,D2';
  await page.fill('#score', score);
  await page.click('#share');
  await page.waitForSelector('#share-status:not([hidden])');
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(new URL(link).origin + new URL(link).pathname, `${origin}/`);
  await page.close();

  const opened = await openPage(undefined, new URL(link).pathname + new URL(link).hash);
  await opened.page.waitForFunction(() => document.querySelectorAll('#tokens tbody tr').length > 0);
  assert.equal(await opened.page.inputValue('#score'), score);
  assert.equal((await tableKinds(opened.page)).length, 11);
  assert.equal(await opened.page.isHidden('#restore-note'), true);
  // The score stayed in the browser: the server saw none of it.
  assert.deepEqual(
    served.filter((url) => url.includes('score') || url.includes('C2')),
    [],
  );
  assert.deepEqual([...problems, ...opened.problems], []);
  await opened.page.close();
});

test('choosing an example keeps an edited score to bring back', async () => {
  const { page, problems } = await openPage();
  const example = (name) => readFileSync(new URL(`../../examples/${name}/notes.txt`, import.meta.url), 'utf8');
  const scoreIs = (text) => page.waitForFunction((t) => document.querySelector('#score').value === t, text);
  // The example the page opens with is not an edit: another replaces it freely.
  await page.selectOption('#example', 'frere-jacques');
  await scoreIs(example('frere-jacques'));
  assert.equal(await page.isHidden('#restore-note'), true);

  // An edit replaced by an example, then another (as the arrow keys move
  // through the picker), comes back whole.
  const mine = 'T2,L8,C2,E2,G2';
  await page.fill('#score', mine);
  await page.focus('#example');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((t) => document.querySelector('#score').value !== t, mine);
  await page.keyboard.press('ArrowDown');
  await scoreIs(example(await page.inputValue('#example')));
  assert.equal(await page.isVisible('#restore-note'), true);
  await page.click('#restore');
  await scoreIs(mine);
  assert.equal(await page.isHidden('#restore-note'), true);
  await page.waitForFunction(() => document.querySelectorAll('#tokens tbody tr').length === 5);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the table follows the text as it is typed, without rendering', async () => {
  const { page, problems } = await openPage();
  await page.fill('#score', '');
  await page.click('#score');
  await page.keyboard.type('T2,L4,c2');
  await page.waitForFunction(() => document.querySelectorAll('#tokens tbody tr').length === 3);
  assert.deepEqual(await tableKinds(page), ['tempo', 'length', 'nothing']);
  await page.keyboard.press('Backspace');
  await page.keyboard.type('C2,L');
  await page.waitForFunction(() => document.querySelectorAll('#tokens tbody tr').length === 4);
  assert.deepEqual(await tableKinds(page), ['tempo', 'length', 'nothing', 'zero-duration']);
  // Nothing was rendered meanwhile.
  assert.equal(await page.getAttribute('#download', 'href'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('lines after the first are pointed out as ignored', async () => {
  const { page, problems } = await openPage();
  // [text, what the note says, or null when there is none]
  const cases = [
    ['T2,A2\nC2,D2\n\nE2', /the program ignores the 2 lines after it/],
    ['T2,A2\r\nC2', /the program ignores the line after it/],
    ['T2,A2\n', null],
    ['T2,A2\n  \n', null],
    ['T2,A2', null],
  ];
  for (const [text, note] of cases) {
    await page.fill('#score', text);
    await page.waitForFunction(() => document.querySelectorAll('#tokens tbody tr').length === 2);
    if (note) assert.match(await page.textContent('#lines-note'), note, JSON.stringify(text));
    assert.equal(await page.isVisible('#lines-note'), note !== null, JSON.stringify(text));
  }
  assert.deepEqual(problems, []);
  await page.close();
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

test('a large sound is asked about first, and one larger than the page can hold is refused up front', async () => {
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

  // 7000 notes of 4 s: 2.47 GB, more than one block of the module's memory.
  // The summary counts every note, beyond the fields the table lists; the
  // render is refused without a question.
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  await page.fill('#score', `T1,${'C0,'.repeat(7000)}`);
  await page.waitForFunction(() => document.querySelector('#score-summary').textContent.startsWith('7002 fields'));
  assert.match(await page.textContent('#score-summary'), /^7002 fields, 7000 notes; .* a 2\.47 GB file\. The page renders/);
  await page.click('#render');
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#status'), /^Not rendered: the 2\.47 GB file is too large for the page\.$/);
  assert.match(await page.textContent('#error'), /at most 2\.15 GB \(2147483647 bytes\), not this one of 2469614044 bytes/);
  assert.deepEqual(dialogs, []);
  assert.equal(await page.getAttribute('#download', 'href'), hrefBefore);
  assert.equal(await page.isEnabled('#render'), true);
  assert.deepEqual(problems, []);
  await page.close();
});

test('after an edit the sound on offer is marked as the earlier score’s until the next render', async () => {
  const { page, problems } = await openPage();
  const stale = async () => [
    await page.getAttribute('#download', 'data-stale'),
    await page.isVisible('#stale-note'),
    /before your edit/.test(await page.textContent('#download')),
  ];
  // [what is done, whether the sound on offer is then the editor's score's]
  const steps = [
    ['render', 'T3,L4,A2', true],
    ['type', 'T3,L4,A2,C2', false],
    ['type', 'T3,L4,A2', true],
    ['type', 'T3,L4,A2,', false],
    ['render', 'T3,L4,A2,C2', true],
    ['example', 'frere-jacques', false],
  ];
  for (const [action, text, current] of steps) {
    if (action === 'example') {
      await page.selectOption('#example', text);
      await page.waitForFunction(() => document.querySelector('#score').value.startsWith('T'));
    } else {
      await page.fill('#score', text);
    }
    if (action === 'render') await render(page);
    const expected = current ? ['false', false, false] : ['true', true, true];
    assert.deepEqual(await stale(), expected, `${action} ${text}`);
  }
  // The download still gives the sound it was rendered as.
  assert.equal(sha256(await downloaded(page)), sha256(programOutput('T3,L4,A2,C2')));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the summary tells the file’s size as the words before a noun', async () => {
  const { page, problems } = await openPage();
  // [score, the summary's end]
  const cases = [
    ['', /a 44-byte file\.$/],
    ['T3,L,A2', /a 46-byte file\.$/],
    ['T3,L4,A2', /a 22\.1 kB file\.$/],
  ];
  for (const [score, size] of cases) {
    await page.fill('#score', score);
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.querySelector('#score-summary').textContent), size.source);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// The fields of `score` as the native program explains them (--explain=json):
// where each note's samples lie, from the program rather than from the page.
function programFields(score) {
  return JSON.parse(execFileSync(program, ['--explain=json', '-'], { input: score, encoding: 'utf8' })).fields;
}

test('while the sound plays, the note that sounds is marked in the score, the table and the wave', async () => {
  const { page, problems } = await openPage();
  // Notes of 1 s and 2 s, fields that do nothing (x, L0) and a pause (a note
  // of 10 Hz).
  const score = 'T1,L4,C2,x,E2,P,L2,G2,L0,A2,L4,B2';
  const fields = programFields(score);
  const soundingAt = (sample) =>
    fields.findIndex((f) => f.kind === 'note' && f.sampleCount > 0 && f.firstSample <= sample && sample < f.firstSample + f.sampleCount);
  await page.fill('#score', score);
  await render(page);
  // What the page shows at one moment: the sample its cursor is at, the row
  // marked in the table, and the field marked in the score with its text.
  const marks = () =>
    page.evaluate(() => {
      const rows = [...document.querySelectorAll('#tokens tbody tr')];
      const marked = rows.filter((row) => row.classList.contains('sounding'));
      const mark = document.querySelector('#score-marks mark');
      const cursor = document.querySelector('#picture-cursor');
      return {
        time: document.querySelector('#player').currentTime,
        cursor: cursor.hidden ? null : Number(cursor.dataset.sample),
        cursorLeft: parseFloat(cursor.style.left),
        rows: marked.map((row) => rows.indexOf(row)),
        current: marked.map((row) => row.getAttribute('aria-current')),
        field: mark ? Number(mark.dataset.field) : -1,
        text: mark?.textContent ?? null,
      };
    });
  const tokens = score.split(',');
  const assertMarked = (shown, where) => {
    const expected = soundingAt(shown.cursor);
    assert.deepEqual(shown.rows, expected < 0 ? [] : [expected], where);
    assert.deepEqual(shown.current, expected < 0 ? [] : ['true'], where);
    assert.equal(shown.field, expected, where);
    assert.equal(shown.text, expected < 0 ? null : tokens[expected], where);
    return expected;
  };

  // Playing: at a few moments the marks are those of the field whose samples
  // the cursor, which keeps up with the player, is at.
  await page.evaluate(() => {
    const player = document.querySelector('#player');
    player.currentTime = 0;
    return player.play();
  });
  const seen = new Set();
  let left = -Infinity;
  for (const until of [0.3, 1.3, 2.3, 3.3]) {
    await page.waitForFunction((t) => document.querySelector('#player').currentTime >= t, until, { timeout: 10_000 });
    // One frame for the marks to follow.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const shown = await marks();
    assert.ok(Math.abs(shown.cursor / 44100 - shown.time) < 0.25, `cursor at ${shown.cursor}, player at ${shown.time} s`);
    assert.ok(shown.cursorLeft > left, 'the cursor moves on');
    left = shown.cursorLeft;
    seen.add(assertMarked(shown, `playing at ${shown.time} s`));
  }
  assert.deepEqual([...seen], [2, 4, 5, 7]);
  await page.evaluate(() => document.querySelector('#player').pause());

  // Paused at chosen samples: a note's first and last, and past the end.
  const seekTo = (sample) =>
    page.evaluate(
      (s) =>
        new Promise((resolve) => {
          const player = document.querySelector('#player');
          player.addEventListener('seeked', () => requestAnimationFrame(resolve), { once: true });
          player.currentTime = (s + 0.5) / 44100;
        }),
      sample,
    );
  const g2 = fields[7];
  const b2 = fields[11];
  for (const sample of [fields[2].firstSample, fields[4].firstSample - 1, g2.firstSample, b2.firstSample + b2.sampleCount - 1]) {
    await seekTo(sample);
    const shown = await marks();
    assert.equal(shown.cursor, sample);
    assertMarked(shown, `paused at sample ${sample}`);
  }

  // A click on a row plays from its note's start; a click on the wave, where
  // the cursor shows a sample inside G2, plays from G2's start.
  const startsAt = async (field) => {
    await page.waitForFunction((t) => !document.querySelector('#player').paused && Math.abs(document.querySelector('#player').currentTime - t) < 0.2, field.firstSample / 44100);
    await page.evaluate(() => document.querySelector('#player').pause());
  };
  await page.click('#tokens tbody tr:nth-child(5) td.reason');
  await startsAt(fields[4]);
  await seekTo(g2.firstSample + Math.floor(g2.sampleCount / 2));
  const inside = await marks();
  const canvasLeft = await page.evaluate(() => document.querySelector('#picture').offsetLeft);
  await page.locator('#picture').click({ position: { x: inside.cursorLeft - canvasLeft, y: 60 } });
  await startsAt(g2);

  // Once the editor holds another text, it marks nothing: the sound is the
  // earlier score's.
  await page.fill('#score', `${score},C3`);
  await seekTo(fields[2].firstSample);
  assert.equal((await marks()).field, -1);
  assert.deepEqual(problems, []);
  await page.close();
});

// Drops a file of these bytes on the editor, as a file manager would.
async function dropFile(page, name, bytes) {
  await page.evaluate(
    ({ name, bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      const event = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.querySelector('#score').dispatchEvent(event);
    },
    { name, bytes: [...bytes] },
  );
}

test('a dropped MIDI or ringtone file becomes the score --import makes, with its rounding report', async () => {
  const { page, problems } = await openPage();
  // A ringtone whose tempo rounds and whose notes leave the range, and the
  // program's own MIDI file of a score, which comes back as it was.
  const midiScore = 'T2,L4,E2,D2,L8,P,C2,T3,L16,G3';
  const files = [
    ['wide.rtttl', Buffer.from('wide:d=4,o=4,b=100:c8,a,8p,c1\n')],
    ['tune.mid', programMidi(midiScore)],
  ];
  for (const [name, bytes] of files) {
    const expected = programImport(name, bytes);
    await dropFile(page, name, bytes);
    await page.waitForFunction((text) => document.querySelector('#score').value === text, expected.score);
    const shown = await page.$$eval('#import-report li', (items) => items.map((item) => item.textContent));
    assert.deepEqual(shown, expected.report, name);
    assert.equal(await page.isHidden('#import-report'), expected.report.length === 0, name);
  }
  assert.ok(programImport('wide.rtttl', files[0][1]).report.length > 0);
  // A file the reader refuses leaves the score as it was and says why.
  const before = await page.inputValue('#score');
  await dropFile(page, 'broken.mid', Buffer.from('MThd'));
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#error'), /^broken\.mid: not imported: byte \d+: /);
  assert.equal(await page.inputValue('#score'), before);
  assert.deepEqual(problems, []);
  await page.close();
});
