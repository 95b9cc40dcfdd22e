// The archive window of `ys007 serve` driven in a real Chromium, on one
// engine: node archive_window.mjs YS007_BINARY sqlite|postgresql SCREENSHOT_DIR
// (PostgreSQL: the server's URL in YS007_TEST_POSTGRESQL). The database is
// checked by SQL through the engines' own command-line clients, never by what
// the page says.
import { chromium } from 'playwright-core';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';

const [binary, engine, screenshots] = process.argv.slice(2);
if (!binary || !['sqlite', 'postgresql'].includes(engine) || !screenshots) {
  console.error('usage: node archive_window.mjs YS007_BINARY sqlite|postgresql SCREENSHOT_DIR');
  process.exit(2);
}
mkdirSync(screenshots, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'ys007-browser-'));
const sourceDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// What a table holds, in `language`, as its row-set definition's label says.
function catalogueLabel(table, language) {
  const text = readFileSync(join(sourceDir, 'catalogue', `d_ys007_${table.toLowerCase()}.rowset`), 'utf8');
  return text.match(new RegExp(`^label ${language} '(.*)'$`, 'm'))[1].replace(/''/g, "'");
}
const TITLE = '应收账款管理系统';
const FRAME_TITLE = `${TITLE} - 数据转储`;
let passed = 0;
let failed = 0;
const cleanups = [];
const servers = [];  // the log lines of each ys007 serve, told when a step fails

function check(name, ok, detail = '') {
  if (ok) { passed++; console.log(`ok: ${engine}: ${name}`); } else { failed++; console.log(`FAILED: ${engine}: ${name} ${detail}`); }
}

// --- the database, on either engine -------------------------------------
const server = process.env.YS007_TEST_POSTGRESQL;
function pgUrl(database) {
  const url = new URL(server.replace(/^postgresql:/, 'http:'));
  return `postgresql:///${database}${url.search}`;
}
function psql(url, sql) {
  return execFileSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', url.replace(/^postgresql:/, 'postgresql:'), '-c', sql], { encoding: 'utf8' });
}
let databaseCount = 0;
function newDatabase() {
  databaseCount++;
  if (engine === 'sqlite') {
    const file = join(scratch, `ledger${databaseCount}.sqlite`);
    return { url: `sqlite:${file}`, file };
  }
  const name = `ys007_browser_${process.pid}_${databaseCount}`;
  psql(server, `CREATE DATABASE ${name}`);
  cleanups.push(() => psql(server, `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`));
  return { url: pgUrl(name), name };
}
function sql(db, text) {
  if (engine === 'sqlite') return execFileSync('sqlite3', [db.file, text], { encoding: 'utf8' }).trim();
  return psql(db.url, text).trim();
}
function count(db, table) { return Number(sql(db, `SELECT count(*) FROM ${table}`)); }
// The row counts of every table of the report's pairs.
function counts(db, pairs) {
  const out = {};
  for (const p of pairs) for (const t of [p.live, p.history]) if (t) out[t] = count(db, t);
  return out;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const pairFigures = (list) => list.map((p) => [p.live, p.history, p.deleted, p.inserted]);

// A lock another connection holds on `table` until release() is called, so that a run waits for it.
function holdLock(db, table) {
  const child = engine === 'sqlite'
    ? spawn('sqlite3', [db.file], { stdio: ['pipe', 'ignore', 'inherit'] })
    : spawn('psql', ['-X', '-q', '-d', db.url], { stdio: ['pipe', 'ignore', 'inherit'] });
  child.stdin.write(engine === 'sqlite' ? 'BEGIN IMMEDIATE;\n' : `BEGIN; LOCK TABLE ${table} IN EXCLUSIVE MODE;\n`);
  return { release: () => new Promise((done) => { child.on('exit', done); child.stdin.end('ROLLBACK;\n'); }) };
}

// --- ys007 serve ---------------------------------------------------------
function demo(db) { execFileSync(binary, ['demo', '--db', db.url], { stdio: 'ignore' }); }
async function serve(db, url = db.url) {
  const child = spawn(binary, ['serve', '--db', url, '--company', '01', '--listen', '127.0.0.1:0', '--busy-timeout', '60000'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  servers.push(log);
  createInterface({ input: child.stderr }).on('line', (line) => log.push(line));
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`ys007 serve ended with ${code}: ${log.join('\n')}`)));
  });
  const address = first.replace(/^ys007: open /, '');
  cleanups.push(() => child.kill('SIGTERM'));
  return { child, log, first, address, origin: new URL(address).origin };
}

// Another server on the loopback, at another port, whose page the user
// visits: the browser sends it the cookies of the host, whatever their port,
// and takes the cookies it sets for the host. Its page tries to reach serve's
// session with what the browser lets it; the server keeps what it was sent.
async function hostileServer(target) {
  const received = [];
  const script = `(async () => {
    const out = {};
    for (const path of ['/api/state', '/api/window']) {
      try { out[path] = (await fetch('${target.origin}' + path, { credentials: 'include' })).status; } catch (e) { out[path] = 'blocked'; }
    }
    try {
      await fetch('${target.origin}/api/press', { method: 'POST', mode: 'no-cors', credentials: 'include',
        headers: { 'Content-Type': 'text/plain' }, body: '{"preview":false}' });
      out.press = 'sent';
    } catch (e) { out.press = 'blocked'; }
    out.secret = sessionStorage.getItem('ys007-secret');
    window.tried = out;
  })();`;
  const port = new URL(target.origin).port;
  const server = createServer((req, res) => {
    received.push({ path: req.url, cookie: req.headers.cookie || '' });
    res.setHeader('Set-Cookie', ['ys007_session=junk; Path=/api', `ys007_session_${port}=junk; Path=/`, 'ys007-secret=junk; Path=/']);
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!DOCTYPE html><html><body><script>${script}</script></body></html>`);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  cleanups.push(() => new Promise((done) => server.close(done)));
  return { origin: `http://127.0.0.1:${server.address().port}`, received };
}

const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
async function browser(locale = 'zh-CN') {
  const context = await chromium.launchPersistentContext(mkdtempSync(join(scratch, 'profile-')), {
    executablePath: chromiumPath, headless: true, locale, viewport: { width: 1000, height: 900 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  cleanups.push(() => context.close());
  return context;
}
// A request of the page's own, with the secret the page keeps in its tab.
const ask = async (page, path) => page.evaluate(async (p) => {
  const r = await fetch(p, { headers: { 'X-YS007-Token': sessionStorage.getItem('ys007-secret') || '' } });
  return { status: r.status, type: r.headers.get('content-disposition'), body: await r.json() };
}, path);
const state = async (page) => (await ask(page, '/api/state')).body;
// The control the pointer meets at the centre of each of `ids`, as a real click there would.
async function controlsAtCentres(page, ids) {
  return page.evaluate((list) => list.map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('.control')?.id;
  }), ids);
}
async function clickAtCentre(page, selector) {
  const r = await page.locator(selector).boundingBox();
  await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
}
// The year and month dzz001 holds for company 01.
function period(db) {
  return [sql(db, "SELECT cdqkjn FROM dzz001 WHERE cgsh = '01'").trim(), sql(db, "SELECT cdqkjy FROM dzz001 WHERE cgsh = '01'").trim()];
}
async function runsSeen(page, n) { await page.waitForFunction((k) => document.body.dataset.runs === String(k), n, { timeout: 60000 }); }

async function main() {
  // --- the window, the preview, a run from two tabs, a second run, help, refusals, exit
  const db = newDatabase();
  demo(db);
  // A password in the URL is never shown; the test server takes none, so it connects all the same.
  const PASSWORD = 'never-shown-7f3a';
  const s = await serve(db, engine === 'postgresql' ? `${db.url}&password=${PASSWORD}` : db.url);
  check('the first line is the address with a 256-bit token', /^ys007: open http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/.test(s.first), s.first);
  const context = await browser();
  const page = context.pages()[0] || await context.newPage();
  await page.goto(s.address);
  await page.waitForSelector('#cb_1');
  await page.waitForFunction((t) => document.title === t, FRAME_TITLE);
  check('the frame title is gs_title + gs_dq + 数据转储', (await page.title()) === FRAME_TITLE);
  check('the token is gone from the address bar', !page.url().includes('token'));
  const layout = await page.evaluate(() => {
    const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
    return {
      window: box('w_ys007_001'), cb_1: box('cb_1'), cb_2: box('cb_2'), gb_1: box('gb_1'),
      cb_1_text: document.getElementById('cb_1').textContent, cb_1_underlined: document.querySelector('#cb_1 u')?.textContent,
      cb_2_text: document.getElementById('cb_2').textContent,
      font: getComputedStyle(document.getElementById('gb_1')).fontFamily, rowsets: document.querySelectorAll('[id^="dw_"]').length,
    };
  });
  // The layout units' proportions: cb_1 is 384 of the window's 1289 wide and starts 261 in.
  const w = layout.window[2];
  check('the window and its buttons keep the layout units\' proportions',
    Math.abs(layout.cb_1[2] / w - 384 / 1289) < 0.01 && Math.abs((layout.cb_2[0] - layout.window[0]) / w - 647 / 1289) < 0.01 &&
    Math.abs(layout.gb_1[3] / layout.window[3] - 804 / 844) < 0.02, JSON.stringify(layout));
  check('the buttons show their texts with the accelerator underlined',
    layout.cb_1_text === '数据转储(1)' && layout.cb_1_underlined === '1' && layout.cb_2_text === '退出(2)', JSON.stringify(layout));
  check('the group box\'s font is 宋体 with a CJK fallback', layout.font.replace(/"/g, '').startsWith('宋体') && layout.font.includes('WenQuanYi'), layout.font);
  check('no row-set control is drawn', layout.rowsets === 0);
  // The group box gb_1 lay on top of both buttons, so that the mouse reached it and never them.
  const hit = await controlsAtCentres(page, ['cb_1', 'cb_2']);
  check('the pointer meets each button at its centre, not the group box', same(hit, ['cb_1', 'cb_2']), JSON.stringify(hit));

  // The page showed nothing of what a run would use: the company, the database, the period, the tables.
  const [year, month] = period(db);
  const shown = await page.evaluate(() => Object.fromEntries(['company', 'database', 'year', 'month'].map((k) =>
    [k, document.getElementById(`context-${k}`).textContent])));
  check('the page shows the company, the database and the current year and month before the press',
    same(shown, { company: '01', database: db.url, year, month }), JSON.stringify({ shown, year, month }));
  const pageText = await page.evaluate(() => document.documentElement.outerHTML) + JSON.stringify((await ask(page, '/api/window')).body);
  check('the page never shows the database\'s password', !pageText.includes(PASSWORD) && !s.log.join('\n').includes(PASSWORD));
  const tables = await page.evaluate(() => [...document.querySelectorAll('#context-tables tbody tr')].map((r) =>
    [...r.cells].map((c) => c.textContent)));
  check('each table\'s code shows beside what it holds, as its definition\'s label says',
    tables.length === 15 && tables.every(([live, , holds]) => holds === catalogueLabel(live, 'zh')), JSON.stringify(tables));
  const focused = [await page.evaluate(() => document.activeElement.id)];
  await page.keyboard.press('Tab');
  focused.push(await page.evaluate(() => document.activeElement.id));
  check('the tab order is cb_1, then cb_2', same(focused, ['cb_1', 'cb_2']), JSON.stringify(focused));
  await page.focus('#cb_1');
  await page.locator('#w_ys007_001').screenshot({ path: join(screenshots, 'window.png') });

  // The preview: rolled back, and its counts.
  const before = sql(db, 'SELECT count(*) FROM DYS002') + '/' + sql(db, 'SELECT count(*) FROM DYS002ls');
  await page.click('#preview');
  await runsSeen(page, 1);
  const preview = (await state(page)).last;
  const pairs = preview.runs[0].pairs;
  const start = counts(db, pairs);
  check('the preview moves nothing', sql(db, 'SELECT count(*) FROM DYS002') + '/' + sql(db, 'SELECT count(*) FROM DYS002ls') === before && preview.preview === true);
  check('the preview shows its counts', (await page.locator('#report-pairs tbody tr').count()) === pairs.length && pairs.some((p) => p.deleted > 0));

  // Two tabs press together while another connection holds a lock the run waits for: one run, one refusal.
  const first = pairs.find((p) => p.deleted > 0);
  const lock = holdLock(db, first.live);
  const other = await context.newPage();
  await other.goto(s.origin + '/');
  await other.waitForSelector('#cb_1');
  await page.keyboard.press('Alt+1');
  await page.waitForFunction(() => document.body.dataset.running === 'yes', null, { timeout: 20000 });
  await other.keyboard.press('Alt+1');
  await other.waitForFunction(() => document.getElementById('notice').textContent !== '', null, { timeout: 10000 });
  check('a second press while a run goes is refused with a clear message',
    (await other.textContent('#notice')).includes('另一个转储正在进行'), await other.textContent('#notice'));
  await page.waitForSelector('#progress:not([hidden])');
  check('the progress shows while the run goes', (await page.textContent('#progress-step')) !== '');
  await lock.release();
  await page.waitForSelector('#message[open]', { timeout: 60000 });
  const dialog = await page.evaluate(() => ({
    title: document.getElementById('message-title').textContent, text: document.getElementById('message-text').textContent,
    focus: document.activeElement.id,
  }));
  check('Alt+1 shows 数据转储成功! in a dialog titled gs_tsxx whose OK has the focus',
    dialog.title === '提示信息' && dialog.text === '数据转储成功!' && dialog.focus === 'message-ok', JSON.stringify(dialog));
  await page.screenshot({ path: join(screenshots, 'dialog.png') });
  await page.keyboard.press('Enter');
  check('Enter dismisses the dialog', !(await page.evaluate(() => document.getElementById('message').open)));
  // The notice stayed on the other tab after the run it spoke of had ended.
  await other.waitForFunction(() => document.getElementById('notice').textContent === '', null, { timeout: 10000 }).catch(() => {});
  check('the other tab\'s "another run is going" goes once the run has ended', (await other.textContent('#notice')) === '',
    await other.textContent('#notice'));
  // A Chinese page showed the outcome and the kept-back reasons in English.
  const outcome = await page.textContent('#report-outcome');
  check('a Chinese page names the outcome in Chinese, the window\'s message as it is', outcome === '结果: 已提交; 数据转储成功!', outcome);
  const keptBack = await page.$$eval('#report-kept-back li', (items) => items.map((li) => li.textContent));
  check('a Chinese page gives the kept-back reasons in Chinese',
    keptBack.some((k) => k.includes('没有可存放它的列')) && keptBack.every((k) => !/holds|column|takes|bytes|period/.test(k)), JSON.stringify(keptBack));
  const described = await page.$$eval('#report-pairs tbody tr', (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent]));
  check('the report shows what each live table holds', described.every(([live, holds]) => holds === catalogueLabel(live, 'zh')), JSON.stringify(described));
  const real = (await state(page)).last;
  const after = counts(db, pairs);
  const moved = pairs.every((p) => (!p.live || after[p.live] === start[p.live] - p.deleted) && (!p.history || after[p.history] === start[p.history] + p.inserted));
  check('the database shows the preview\'s counts moved', moved && same(pairFigures(real.runs[0].pairs), pairFigures(pairs)), JSON.stringify({ start, after, pairs }));
  check('the two presses made one run', real.sequence === 2 && s.log.filter((l) => l.includes(', run: ')).length === 1, s.log.join('\n'));
  await page.locator('#report').screenshot({ path: join(screenshots, 'report.png') });
  const download = await ask(page, '/api/report.json');
  check('the report downloads as archive --json writes it', download.type.includes('attachment') && same(pairFigures(download.body.runs[0].pairs), pairFigures(pairs)), JSON.stringify(download).slice(0, 300));
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#report-download')]);
  const savedPath = join(scratch, 'report.json');
  await saved.saveAs(savedPath);
  const savedReport = JSON.parse(readFileSync(savedPath, 'utf8'));
  check('the report\'s link saves that JSON', saved.suggestedFilename() === 'ys007-report-01.json' && same(pairFigures(savedReport.runs[0].pairs), pairFigures(pairs)), saved.suggestedFilename());

  // A second run moves nothing; the window is still usable. Its press's answer
  // is held back until the page's poll has seen the run end, as a busy network
  // or a quick run can make it: the message shows all the same.
  const runsBeforeSecond = Number(await page.evaluate(() => document.body.dataset.runs));
  await page.route('**/api/press', async (route) => {
    const response = await route.fetch();
    await runsSeen(page, runsBeforeSecond + 1);
    await route.fulfill({ response });
  });
  await page.keyboard.press('Alt+1');
  await page.waitForSelector('#message[open]', { timeout: 60000 });
  await page.unroute('**/api/press');
  const second = await page.textContent('#message-text');
  check('a second Alt+1 shows the second run\'s outcome and moves nothing', second === '数据转储成功!' && same(counts(db, pairs), after), second);
  await page.keyboard.press('Escape');
  check('Escape dismisses the dialog', !(await page.evaluate(() => document.getElementById('message').open)));

  // F1 showed the command line's help, with its --dry-run advice, rather than the page's.
  await page.keyboard.press('F1');
  await page.waitForSelector('#help[open]');
  const helpText = await page.textContent('#help-text');
  check('F1 shows help about this window: its buttons, the preview, what moves, where the report goes',
    ['数据转储(1)', '退出(2)', '预览转储', 'DYS002 -> DYS002ls', '下载 JSON 报告', 'ys007 serve'].every((w) => helpText.includes(w)) &&
    !helpText.includes('--dry-run'), helpText);
  await page.keyboard.press('Escape');

  // Requests the server must refuse, each changing nothing.
  check('the server leaves no cookie in the browser: the session is the page\'s secret', (await context.cookies()).length === 0,
    JSON.stringify(await context.cookies()));
  const secret = await page.evaluate(() => sessionStorage.getItem('ys007-secret'));
  const good = { Origin: s.origin, 'X-YS007-Token': secret, 'Content-Type': 'application/json' };
  const without = (name) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== name));
  const refusals = [
    { name: 'a read without the page\'s secret', method: 'GET', path: '/api/state', headers: without('X-YS007-Token'), status: 401 },
    { name: 'a press without the page\'s secret', method: 'POST', path: '/api/press', headers: without('X-YS007-Token'), status: 401 },
    { name: 'a wrong access token', method: 'GET', path: '/?token=' + '0'.repeat(64), headers: {}, status: 401 },
    { name: 'the spent access token', method: 'GET', path: new URL(s.address).pathname + new URL(s.address).search, headers: {}, status: 401 },
    { name: 'the spent access token exchanged again', method: 'POST', path: '/api/session', headers: without('X-YS007-Token'),
      body: JSON.stringify({ token: new URL(s.address).searchParams.get('token') }), status: 401 },
    { name: 'a press with a wrong secret', method: 'POST', path: '/api/press', headers: { ...good, 'X-YS007-Token': 'f'.repeat(64) }, status: 401 },
    { name: 'a press with the secret in a cookie', method: 'POST', path: '/api/press',
      headers: { ...without('X-YS007-Token'), Cookie: `ys007_session=${secret}` }, status: 401 },
    { name: 'a press from another origin', method: 'POST', path: '/api/press', headers: { ...good, Origin: 'http://example.invalid' }, status: 403 },
    { name: 'a press without an origin', method: 'POST', path: '/api/press', headers: without('Origin'), status: 403 },
    { name: 'an exit from another origin', method: 'POST', path: '/api/exit', headers: { ...good, Origin: 'http://example.invalid' }, status: 403 },
    { name: 'a press as a GET', method: 'GET', path: '/api/press', headers: good, status: 404 },
  ];
  const runsBefore = (await state(page)).last.sequence;
  for (const r of refusals) {
    const response = await fetch(s.origin + r.path, { method: r.method, headers: r.headers, body: r.method === 'POST' ? (r.body || '{"preview":false}') : undefined, redirect: 'manual' });
    const headersOk = response.headers.get('content-security-policy') === "default-src 'self'" &&
      response.headers.get('x-frame-options') === 'DENY' && response.headers.get('x-content-type-options') === 'nosniff';
    check(`${r.name} is refused (${r.status}) with the security headers and no cookie`,
      response.status === r.status && headersOk && !response.headers.get('set-cookie'), `status ${response.status}`);
  }
  await new Promise((done) => setTimeout(done, 500));
  check('the refused requests changed nothing', (await state(page)).last.sequence === runsBefore && same(counts(db, pairs), after) &&
    (await page.locator('#cb_1').count()) === 1);

  // A hostile page at another port of the loopback reads nothing and starts
  // nothing with what the browser gives it, and the user stays signed on.
  const hostile = await hostileServer(s);
  const hostilePage = await context.newPage();
  await hostilePage.goto(hostile.origin + '/');
  await hostilePage.waitForFunction(() => window.tried !== undefined, null, { timeout: 10000 });
  const tried = await hostilePage.evaluate(() => window.tried);
  check('the hostile page can neither read the state or the window nor see the secret',
    tried['/api/state'] === 'blocked' && tried['/api/window'] === 'blocked' && tried.secret === null, JSON.stringify(tried));
  // What its server can do with all the browser sent it, even naming serve's own origin.
  const jar = hostile.received.map((r) => r.cookie).filter(Boolean).join('; ');
  const replays = [];
  for (const origin of [hostile.origin, s.origin]) {
    for (const [method, path] of [['GET', '/api/state'], ['GET', '/api/window'], ['GET', '/api/report.json'], ['POST', '/api/press']]) {
      const response = await fetch(s.origin + path, {
        method, headers: { Cookie: jar, Origin: origin, 'Content-Type': 'application/json' },
        body: method === 'POST' ? '{"preview":false}' : undefined,
      });
      replays.push(`${method} ${path} from ${origin}: ${response.status}`);
    }
  }
  check('the hostile server, with every cookie the browser sent it, is refused everything',
    replays.every((r) => /: 40[13]$/.test(r)), replays.join('; '));
  await new Promise((done) => setTimeout(done, 500));
  check('the hostile page and its server started nothing', (await state(page)).last.sequence === runsBefore && same(counts(db, pairs), after));
  await hostilePage.close();
  await page.reload();
  await page.waitForSelector('#cb_1');
  await page.waitForFunction(() => document.body.dataset.runs !== undefined, null, { timeout: 10000 });
  check('the user stays signed on after the hostile page set its cookies, a reload included',
    (await ask(page, '/api/state')).status === 200 && (await page.textContent('#notice')) === '', await page.textContent('#notice'));

  // The printed address opened a second time: a page that says what to do.
  const used = await context.newPage();
  const usedAnswer = await used.goto(s.address);
  const usedText = await used.textContent('body');
  check('the spent address shows a page that says it was used and what to do',
    usedAnswer.status() === 401 && usedAnswer.headers()['content-type'].startsWith('text/html') &&
    usedText.includes('already') && usedText.includes('ys007 serve again'), usedText.slice(0, 200));
  await used.close();

  // Alt+2: the window closes and the frame title is restored.
  await other.close();
  await page.keyboard.press('Alt+2');
  await page.waitForFunction((t) => document.title === t, TITLE, { timeout: 10000 });
  check('Alt+2 closes the window and restores the title', (await page.locator('#w_ys007_001').count()) === 0 && (await page.textContent('#frame-title')) === TITLE);

  // The preview button still started a run after the window was closed.
  const runsAtClose = (await state(page)).last.sequence;
  const runLines = () => s.log.filter((l) => l.includes(', run: ') || l.includes(', preview: ')).length;
  const linesAtClose = runLines();
  await page.click('#preview', { force: true });
  const pressAfterClose = [];
  for (const preview of [false, true]) {
    const r = await fetch(s.origin + '/api/press', { method: 'POST', headers: good, body: JSON.stringify({ preview }) });
    pressAfterClose.push([r.status, (await r.json()).error]);
  }
  await new Promise((done) => setTimeout(done, 500));
  check('once the window is closed neither button starts anything, and the server refuses a press',
    (await page.isDisabled('#preview')) && same(pressAfterClose, [[409, 'no_window'], [409, 'no_window']]) &&
    (await state(page)).last.sequence === runsAtClose && runLines() === linesAtClose,
    JSON.stringify(pressAfterClose));

  // The mouse: the window opened again, each button clicked at its centre.
  await page.click('#reopen');
  await page.waitForSelector('#cb_1');
  check('the reopened window\'s buttons take the pointer', same(await controlsAtCentres(page, ['cb_1', 'cb_2']), ['cb_1', 'cb_2']));
  await clickAtCentre(page, '#cb_1');
  await page.waitForSelector('#message[open]', { timeout: 60000 });
  check('a click on 数据转储(1) makes a run and shows its outcome', (await page.textContent('#message-text')) === '数据转储成功!' &&
    (await state(page)).last.sequence === runsAtClose + 1);
  await clickAtCentre(page, '#message-ok');
  check('a click on OK dismisses the dialog', !(await page.evaluate(() => document.getElementById('message').open)));
  await clickAtCentre(page, '#cb_2');
  await page.waitForFunction((t) => document.title === t, TITLE, { timeout: 10000 }).catch(() => {});
  check('a click on 退出(2) closes the window', (await page.locator('#w_ys007_001').count()) === 0 && (await page.title()) === TITLE);

  // --- a run that fails: a trigger refuses one history insert
  const failing = newDatabase();
  demo(failing);
  const history = first.history;
  if (engine === 'sqlite') {
    sql(failing, `CREATE TRIGGER refuse_one BEFORE INSERT ON ${history} BEGIN SELECT RAISE(ABORT, 'refused by the test'); END`);
  } else {
    sql(failing, `CREATE FUNCTION refuse_one() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$`);
    sql(failing, `CREATE TRIGGER refuse_one BEFORE INSERT ON ${history} FOR EACH ROW EXECUTE FUNCTION refuse_one()`);
  }
  const untouched = counts(failing, pairs);
  const f = await serve(failing);
  const failingPage = await context.newPage();
  await failingPage.goto(f.address);
  await failingPage.waitForSelector('#cb_1');
  await failingPage.keyboard.press('Alt+1');
  await failingPage.waitForSelector('#message[open]', { timeout: 60000 });
  check('a failed run shows 数据转储失败! and leaves the database untouched',
    (await failingPage.textContent('#message-text')) === '数据转储失败!' && same(counts(failing, pairs), untouched));
  check('the failed run\'s outcome is in the server\'s log line', f.log.some((l) => l.includes('rolled back') && l.includes('数据转储失败!')), f.log.join('\n'));

  // Regression: after a rollback the page headed the counts of tables that
  // were never written as deleted and inserted, the log line said the rows
  // had moved, and a history table that was never saved showed as "null".
  // A trigger refuses the live table's DELETE, so its history is never saved.
  const refused = newDatabase();
  demo(refused);
  if (engine === 'sqlite') {
    sql(refused, `CREATE TRIGGER refuse_delete BEFORE DELETE ON ${first.live} BEGIN SELECT RAISE(ABORT, 'refused by the test'); END`);
  } else {
    sql(refused, `CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$`);
    sql(refused, `CREATE TRIGGER refuse_delete BEFORE DELETE ON ${first.live} FOR EACH ROW EXECUTE FUNCTION refuse_delete()`);
  }
  const r = await serve(refused);
  const refusedPage = await context.newPage();
  await refusedPage.goto(r.address);
  await refusedPage.waitForSelector('#cb_1');
  await refusedPage.keyboard.press('Alt+1');
  await refusedPage.waitForSelector('#message[open]', { timeout: 60000 });
  await refusedPage.keyboard.press('Enter');
  const refusedShown = await refusedPage.evaluate(() => ({
    heading: document.getElementById('report-heading').textContent,
    outcome: document.getElementById('report-outcome').textContent,
    columns: [...document.querySelectorAll('#report-pairs th')].map((th) => th.textContent),
    cells: [...document.querySelectorAll('#report-pairs td')].map((td) => td.textContent),
  }));
  check('a rolled-back run\'s report says nothing was written and heads its counts as what would have moved',
    refusedShown.heading === '转储报告（未写入任何数据）' && refusedShown.outcome.includes('已回滚，未写入任何数据') &&
    refusedShown.columns.includes('拟删除') && refusedShown.columns.includes('拟插入'), JSON.stringify(refusedShown));
  check('a history table that was never saved shows as not saved, never as null',
    refusedShown.cells.includes('（未保存）') && !refusedShown.cells.includes('null'), JSON.stringify(refusedShown));
  check('the rolled-back run\'s log line says nothing was written',
    r.log.some((l) => l.includes('nothing was written;') && l.includes('would have moved')) && !r.log.some((l) => l.includes('moved from the live tables')),
    r.log.join('\n'));

  // --- the page in English: its own words, the report's and the help; the window's texts as they are
  const english = newDatabase();
  demo(english);
  const e = await serve(english);
  const englishContext = await browser('en-US');
  const englishPage = englishContext.pages()[0] || await englishContext.newPage();
  await englishPage.goto(e.address);
  await englishPage.waitForSelector('#cb_1');
  await englishPage.click('#preview');
  await runsSeen(englishPage, 1);
  const words = await englishPage.evaluate(() => ({
    lang: document.documentElement.lang, preview: document.getElementById('preview').textContent,
    cb_1: document.getElementById('cb_1').textContent, heading: document.getElementById('report-heading').textContent,
    outcome: document.getElementById('report-outcome').textContent,
    headers: [...document.querySelectorAll('th')].map((th) => th.textContent),
    kept: [...document.querySelectorAll('#report-kept-back li')].map((li) => li.textContent),
    holds: [...document.querySelectorAll('#context-tables tbody tr')].map((r) => [r.cells[0].textContent, r.cells[2].textContent]),
  }));
  const englishRun = (await state(englishPage)).last.runs[0];
  check('an English page speaks English: its words, the report\'s heading, outcome and reasons, what each table holds',
    words.lang === 'en' && words.preview === 'Preview the archive' && words.heading.startsWith('Preview') &&
    words.outcome === `Outcome: ${englishRun.outcome}; A real run would show: 数据转储成功!` &&
    words.headers.every((h) => /^[ -~]+$/.test(h)) && words.kept.length > 0 && words.kept.every((k) => /^[ -~]+$/.test(k)) &&
    words.holds.every(([live, holds]) => holds === catalogueLabel(live, 'en')), JSON.stringify(words));
  check('an English page shows the window\'s own texts as they are', words.cb_1 === '数据转储(1)', words.cb_1);
  await englishPage.keyboard.press('F1');
  await englishPage.waitForSelector('#help[open]');
  const englishHelp = await englishPage.textContent('#help-text');
  check('F1 on an English page shows the window\'s help in English',
    ['数据转储(1)', '退出(2)', 'Preview the archive', 'Download the JSON report'].every((w) => englishHelp.includes(w)) &&
    !englishHelp.includes('--dry-run') && !englishHelp.includes('按钮'), englishHelp);
  await englishPage.keyboard.press('Escape');
  await page.screenshot({ path: join(screenshots, 'closed.png') });
  await englishPage.screenshot({ path: join(screenshots, 'english.png'), fullPage: true });
}

try {
  await main();
} catch (error) {
  failed++;
  console.log(`FAILED: ${engine}: ${error.stack || error}`);
  servers.forEach((log, i) => console.log(`ys007 serve ${i + 1} said:\n${log.join('\n')}`));
} finally {
  for (const cleanup of cleanups.reverse()) { try { await cleanup(); } catch (e) { /* already gone */ } }
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
