'use strict';
// The page's own words; the system's texts (the buttons', the messages')
// come from the server as they are.
const WORDS = {
  zh: {
    preview: '预览转储', progress: '进度', step: '当前步骤', read: '已读行', examined: '已检查行', written: '已写行',
    report: '转储报告', preview_report: '预览（已回滚，未作任何更改）', live: '现行表', history: '历史表',
    unwritten_report: '转储报告（未写入任何数据）',
    would_delete: '拟删除', would_insert: '拟插入', not_saved: '（未保存）',
    deleted: '删除', inserted: '插入', kept_back: '保留未转的行', none: '无', download: '下载 JSON 报告',
    ok: '确定', help: '帮助', close: '关闭', closed: '窗口已关闭。', reopen: '重新打开窗口',
    run_going: '另一个转储正在进行，本次操作未执行。', failed: '操作失败，详见服务器日志。',
    no_session: '会话无效：请打开 ys007 serve 打印的地址。', would_show: '实际运行将显示：', outcome: '结果',
    starting: '开始', no_window: '窗口已关闭，本次操作未执行。', context: '本次转储将使用', company: '公司',
    database: '数据库', year: '当前会计年度', month: '当前会计月份', holds: '内容', null_value: '（空）',
    not_period: '（不是有效的期间）', no_row: 'dzz001 中没有该公司的行', unreadable: '无法读取 dzz001',
    outcomes: { 0: '已提交', 1: '已回滚，未写入任何数据', 2: '未能开始', 3: '运行时错误，已回滚', 130: '已中断，已回滚',
      143: '已中断，已回滚' },
    preview_outcomes: { 0: '预览：将会提交', 1: '预览：将会失败' },
  },
  en: {
    preview: 'Preview the archive', progress: 'Progress', step: 'Step', read: 'rows read', examined: 'rows examined',
    written: 'rows written', report: 'Archive report', preview_report: 'Preview (rolled back, nothing was changed)',
    unwritten_report: 'Archive report (nothing was written)', nothing_written: 'nothing was written',
    would_delete: 'Would delete', would_insert: 'Would insert', not_saved: '(not saved)',
    live: 'Live table', history: 'History table', deleted: 'Deleted', inserted: 'Inserted',
    kept_back: 'Rows kept back', none: 'none', download: 'Download the JSON report', ok: 'OK', help: 'Help',
    close: 'Close', closed: 'The window is closed.', reopen: 'Open the window again',
    run_going: 'Another run is going; this press started nothing.', failed: 'That failed; the server\'s log says why.',
    no_session: 'No valid session: open the address that ys007 serve printed.', would_show: 'A real run would show: ',
    outcome: 'Outcome', starting: 'starting', no_window: 'The window is closed; this press started nothing.',
    context: 'This run will use', company: 'Company', database: 'Database', year: 'Current accounting year',
    month: 'Current accounting month', holds: 'What it holds', null_value: '(none)', not_period: '(not a period)',
    no_row: 'dzz001 has no row for the company', unreadable: 'dzz001 cannot be read',
  },
};
const LANGUAGE = (navigator.languages || [navigator.language || 'zh']).map((l) => String(l).toLowerCase())
  .find((l) => l.startsWith('zh') || l.startsWith('en'))?.startsWith('en') ? 'en' : 'zh';
const word = (key) => WORDS[LANGUAGE][key] || key;

// Layout units to pixels: one scale for both axes keeps the window's proportions.
const SCALE = 0.5;
const px = (units) => `${Math.round(units * SCALE)}px`;

const page = { seen: 0, awaited: 0, buttons: {}, polling: null, busy: false, open: false, notice: '', labels: {} };

// The page's secret is its session's only key. The server hands it over
// once, in exchange for the printed address's token, and takes it only in a
// header: it lives in this tab's sessionStorage, which no other origin
// (another port of this host included) can read, as it could read a cookie.
// A tab opened while another has it asks that one (a BroadcastChannel
// reaches the tabs of this origin only).
const SECRET = 'ys007-secret';
const tabs = new BroadcastChannel('ys007-session');
tabs.addEventListener('message', (event) => {
  const secret = sessionStorage.getItem(SECRET);
  if (event.data === 'ask' && secret) tabs.postMessage({ secret });
});

function askOtherTabs() {
  return new Promise((resolve) => {
    const answered = (event) => {
      if (!event.data || typeof event.data.secret !== 'string') return;
      clearTimeout(timer);
      tabs.removeEventListener('message', answered);
      resolve(event.data.secret);
    };
    const timer = setTimeout(() => { tabs.removeEventListener('message', answered); resolve(''); }, 1000);
    tabs.addEventListener('message', answered);
    tabs.postMessage('ask');
  });
}

async function signOn() {
  const token = new URLSearchParams(location.search).get('token');
  // The token is spent by the exchange: keep it out of the history.
  if (location.search) history.replaceState(null, '', '/');
  if (token) {
    const response = await fetch('/api/session', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ token }),
    }).catch(() => null);
    const answer = response && response.ok ? await response.json().catch(() => ({})) : {};
    if (typeof answer.secret === 'string') { sessionStorage.setItem(SECRET, answer.secret); return; }
  }
  if (sessionStorage.getItem(SECRET)) return;
  const secret = await askOtherTabs();
  if (secret) sessionStorage.setItem(SECRET, secret);
}

// A request to the server's /api/, with the page's secret.
function api(path, options = {}) {
  return fetch(path, { ...options, headers: { ...options.headers, 'X-YS007-Token': sessionStorage.getItem(SECRET) || '' } });
}

async function post(path, body) {
  const response = await api(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}),
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { answer = {}; }
  return { ok: response.ok, status: response.status, answer };
}

function say(key) {
  page.notice = key || '';
  document.getElementById('notice').textContent = key ? word(key) : '';
}

// The label of a table in the page's language, else in English, else none.
function label(labels) { return (labels && (labels[LANGUAGE] || labels.en)) || ''; }

function showContext(context, tables) {
  const shown = (name) => {
    if (context.ledger !== 'read') return word(context.ledger);
    if (context[name] === null) return word('null_value');
    return context[`${name}_valid`] === false ? `${context[name]} ${word('not_period')}` : context[name];
  };
  document.getElementById('context-company').textContent = context.company;
  document.getElementById('context-database').textContent = context.database;
  document.getElementById('context-year').textContent = shown('year');
  document.getElementById('context-month').textContent = shown('month');
  page.labels = {};
  const body = document.querySelector('#context-tables tbody');
  body.replaceChildren();
  for (const t of tables) {
    page.labels[t.live] = label(t.labels);
    const row = document.createElement('tr');
    row.dataset.live = t.live;
    cell(row, t.live); cell(row, t.history); cell(row, label(t.labels));
    body.append(row);
  }
  document.getElementById('context').hidden = false;
}

// "数据转储(&1)": the text without its ampersands, and the accelerator's character underlined.
function caption(text) {
  const out = document.createDocumentFragment();
  let accelerator = '';
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '&' && i + 1 < text.length) {
      i++;
      if (text[i] === '&') { out.append('&'); continue; }
      const u = document.createElement('u');
      u.textContent = text[i];
      if (!accelerator) accelerator = text[i];
      out.append(u);
    } else {
      out.append(text[i]);
    }
  }
  return { node: out, accelerator };
}

function drawWindow(layout) {
  const area = document.getElementById('window-area');
  area.replaceChildren();
  const win = document.createElement('div');
  win.className = 'window';
  win.id = layout.name;
  win.style.width = px(layout.width);
  win.style.height = px(layout.height);
  page.buttons = {};
  page.messageTitle = layout.message_title;
  const focusable = layout.controls.filter((c) => c.class !== 'groupbox').sort((a, b) => a.tab_order - b.tab_order);
  for (const c of layout.controls) {
    let node;
    if (c.class === 'groupbox') {
      node = document.createElement('fieldset');
      node.className = 'control groupbox';
      if (c.text) { const legend = document.createElement('legend'); legend.append(caption(c.text).node); node.append(legend); }
      if (c.font) {
        node.style.fontFamily = `"${c.font.face}", ${getComputedStyle(document.documentElement).getPropertyValue('--cjk')}`;
        node.style.fontSize = `${Math.abs(c.font.text_size)}pt`;
        node.style.fontWeight = String(c.font.weight);
      }
    } else {
      node = document.createElement('button');
      node.type = 'button';
      node.className = 'control button';
      const { node: text, accelerator } = caption(c.text);
      node.append(text);
      if (accelerator) { node.dataset.accelerator = accelerator; page.buttons[accelerator] = c.name; }
      node.tabIndex = focusable.indexOf(c) + 1;
      node.addEventListener('click', () => pressControl(c.name));
    }
    node.id = c.name;
    // The controls brought to top lie above the rest, and a group box below every other control.
    node.style.zIndex = c.bring_to_top ? '2' : c.class === 'groupbox' ? '0' : '1';
    node.style.left = px(c.x);
    node.style.top = px(c.y);
    node.style.width = px(c.width);
    node.style.height = px(c.height);
    win.append(node);
  }
  area.append(win);
  page.open = true;
  document.getElementById('preview').disabled = false;
  document.getElementById('closed').hidden = true;
  if (focusable.length) document.getElementById(focusable[0].name).focus();
}

async function openWindow() {
  const response = await api('/api/window');
  if (!response.ok) {
    const answer = await response.json().catch(() => ({}));
    say(answer.error || 'failed');
    return;
  }
  const layout = await response.json();
  drawWindow(layout);
  showContext(layout.context, layout.tables);
  await poll();
}

function showMessage(title, text) {
  const dialog = document.getElementById('message');
  document.getElementById('message-title').textContent = title;
  document.getElementById('message-text').textContent = text;
  dialog.showModal();
  document.getElementById('message-ok').focus();
}

async function pressControl(name) {
  if (name === 'cb_1') return run(false);
  if (name === 'cb_2') return exitWindow();
}

async function run(preview) {
  // A closed window has no button to press, the preview's included.
  if (!page.open) return;
  say('');
  const { ok, answer } = await post('/api/press', { preview });
  if (!ok) { say(answer.error || 'failed'); return; }
  // The run pressed here, by its number: its message shows once the state has
  // it ended, whether a poll saw that before this answer came or after.
  page.awaited = answer.sequence;
  startPolling(250);
}

// The report's link: a plain link would carry no secret.
async function downloadReport(event) {
  event.preventDefault();
  const response = await api('/api/report.json');
  if (!response.ok) { say('failed'); return; }
  const name = (/filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '') || [])[1] || 'ys007-report.json';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function exitWindow() {
  const { ok, answer } = await post('/api/exit');
  if (!ok) { say(answer.error || 'failed'); return; }
  document.getElementById('window-area').replaceChildren();
  document.getElementById('closed').hidden = false;
  page.buttons = {};
  page.open = false;
  document.getElementById('preview').disabled = true;
  await poll();
}

async function help() {
  const { ok, answer } = await post('/api/help');
  if (!ok) { say(answer.error || 'failed'); return; }
  document.getElementById('help-text').textContent = answer.text[LANGUAGE] || answer.text.en;
  document.getElementById('help').showModal();
  document.getElementById('help-close').focus();
}

function cell(row, text, number) {
  const td = document.createElement('td');
  td.textContent = String(text);
  if (number) td.className = 'number';
  row.append(td);
}

// Only a run that committed wrote anything; after a rollback the counts are
// what would have moved, and the report says so.
function showReport(last) {
  const run = last.runs[0];
  document.getElementById('report').hidden = false;
  document.getElementById('report-heading').textContent =
    last.preview ? word('preview_report') : run.written ? word('report') : word('unwritten_report');
  // The outcome as the report names it, in the page's language (the report's own words are English).
  const named = LANGUAGE === 'en' ? run.outcome
    : (last.preview ? word('preview_outcomes')[run.exit_status] : word('outcomes')[run.exit_status]) || run.outcome;
  document.getElementById('report-outcome').textContent =
    // The Chinese outcome words of a rollback say themselves that nothing was written.
    `${word('outcome')}: ${named}` + (LANGUAGE === 'en' && !last.preview && !run.written ? `; ${word('nothing_written')}` : '') +
    (run.message ? (last.preview ? `; ${word('would_show')}${run.message}` : `; ${run.message}`) : '');
  document.querySelector('#report-pairs th[data-word="deleted"]').textContent = word(run.written ? 'deleted' : 'would_delete');
  document.querySelector('#report-pairs th[data-word="inserted"]').textContent = word(run.written ? 'inserted' : 'would_insert');
  const body = document.querySelector('#report-pairs tbody');
  body.replaceChildren();
  for (const p of run.pairs) {
    const row = document.createElement('tr');
    if (p.live) row.dataset.live = p.live;
    // A side whose row set was never saved has no table name in the report.
    cell(row, p.live || word('not_saved')); cell(row, (p.live && page.labels[p.live]) || '');
    cell(row, p.history || word('not_saved'));
    cell(row, p.deleted, true); cell(row, p.inserted, true);
    body.append(row);
  }
  const kept = document.getElementById('report-kept-back');
  kept.replaceChildren();
  for (const k of run.kept_back) { const li = document.createElement('li'); li.textContent = `${k.table} ${k.key}: ${LANGUAGE === 'zh' && k.reason_zh ? k.reason_zh : k.reason}`; kept.append(li); }
  if (!run.kept_back.length) { const li = document.createElement('li'); li.textContent = word('none'); kept.append(li); }
  const notes = document.getElementById('report-notes');
  notes.replaceChildren();
  // The kept-back rows are listed above already; the notes are the rest.
  for (const n of last.notes.filter((n) => !n.startsWith('ys007: kept back in '))) {
    const li = document.createElement('li'); li.textContent = n; notes.append(li);
  }
}

async function poll() {
  let state;
  try {
    const response = await api('/api/state');
    if (!response.ok) { say('no_session'); return; }
    state = await response.json();
  } catch (e) { return; }
  document.title = state.title;
  document.getElementById('frame-title').textContent = state.title;
  const progress = document.getElementById('progress');
  progress.hidden = !state.running;
  if (state.running) {
    document.getElementById('progress-step').textContent = state.progress.step || word('starting');
    document.getElementById('progress-read').textContent = state.progress.read;
    document.getElementById('progress-examined').textContent = state.progress.examined;
    document.getElementById('progress-written').textContent = state.progress.written;
  }
  document.body.dataset.running = state.running ? 'yes' : 'no';
  // "Another run is going" holds only while one goes.
  if (!state.running && page.notice === 'run_going') say('');
  if (state.last && state.last.sequence !== page.seen) {
    page.seen = state.last.sequence;
    document.body.dataset.runs = String(page.seen);
    showReport(state.last);
  }
  // The state has a run's number only once that run has ended.
  if (page.awaited && state.last && state.last.sequence >= page.awaited) {
    const mine = state.last.sequence === page.awaited;
    page.awaited = 0;
    if (mine && !state.last.preview && state.last.runs[0].message) showMessage(page.messageTitle, state.last.runs[0].message);
  }
  if (!state.running) startPolling(1000);
}

function startPolling(ms) {
  if (page.pollEvery === ms) return;
  page.pollEvery = ms;
  clearInterval(page.polling);
  page.polling = setInterval(poll, ms);
}

function modalOpen() { return document.getElementById('message').open || document.getElementById('help').open; }

document.addEventListener('DOMContentLoaded', async () => {
  document.documentElement.lang = LANGUAGE === 'en' ? 'en' : 'zh-CN';
  for (const node of document.querySelectorAll('[data-word]')) node.textContent = word(node.dataset.word);
  document.getElementById('message-ok').addEventListener('click', () => document.getElementById('message').close());
  document.getElementById('help-close').addEventListener('click', () => document.getElementById('help').close());
  document.getElementById('preview').addEventListener('click', () => run(true));
  document.getElementById('reopen').addEventListener('click', () => openWindow());
  document.getElementById('report-download').addEventListener('click', downloadReport);
  document.addEventListener('keydown', (event) => {
    if (modalOpen()) {
      // The dialog is modal: Enter and Escape dismiss it, nothing reaches the window.
      if (event.key === 'Enter' || event.key === 'Escape') {
        event.preventDefault();
        (document.getElementById('message').open ? document.getElementById('message') : document.getElementById('help')).close();
      }
      return;
    }
    if (event.key === 'F1') { event.preventDefault(); help(); return; }
    if (event.altKey && !event.ctrlKey && page.buttons[event.key]) {
      event.preventDefault();
      pressControl(page.buttons[event.key]);
    } else if (event.altKey && event.code && event.code.startsWith('Digit') && page.buttons[event.code.slice(5)]) {
      event.preventDefault();
      pressControl(page.buttons[event.code.slice(5)]);
    }
  });
  await signOn();
  openWindow();
  startPolling(1000);
});
