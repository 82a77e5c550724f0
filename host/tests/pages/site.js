#!/usr/bin/env node
// The browser tests' web site on 127.0.0.1. Prints its port as the first line
// of standard output and exits when its standard input closes.
//
//   /title?t=<text>        a page titled <text>
//   /slow?ms=<n>&t=<text>  the same, answered after n milliseconds
//   /silent                never answers
//   /links.html            a link to a custom scheme (#custom) and a
//                          same-origin iframe (#frame) holding another
//   /frame.html            the iframe's page, with its own custom link
//   /keys.html             records key presses and clicks in window.seen
//   /set-cookie            sets a lasting cookie, titled "set"
//   /cookie                titled with document.cookie (or "none")
//   /archive.zip           a zip archive, served inline
//   /actions.html          page-action targets: a free and a covered button,
//                          hidden ones, a search form, password, list box
//                          and content-editable fields; window.seen records
//                          presses, Enter and the form's submission
//   /buttons.html?n=<n>    n buttons
//   /popups.html           opens popups: openAt(address) and openBlank()
//   /dialogs.html          asks alert, confirm and prompt: ask(kind, text,
//                          default) keeps the answer in window.answer
//   /download?name=<n>     an attachment suggested as <n> (folder parts kept)
//   /download-slow?name=<n>  the same, its second half after 1.5 s
//   /download-cut          promises 64 KiB (ranges too), sends 1 KiB and hangs up
//   /comment.html          comment-picker targets: a box with an id, a word
//                          nested without ids, a link, a long text ending in
//                          an emoji at the 2,000th unit; window.seen records
//                          what reaches the page's own listeners
//   /posting.html          an iframe (/posting-frame.html) whose
//                          post(handler, body) tries every route it has to the
//                          host and answers the routes it found
'use strict';

const http = require('node:http');

const zip = Buffer.from('504b0506000000000000000000000000000000000000', 'hex');

function page(title, body = '') {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>` +
    `<body style="margin:0;background:#2f7de1;color:white;font:32px sans-serif">${body}</body></html>`;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const html = (body, headers = {}) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', ...headers });
    res.end(body);
  };
  const title = url.searchParams.get('t') || 'page';
  switch (url.pathname) {
    case '/title': return html(page(title, `<h1>${title}</h1>`));
    case '/slow':
      return setTimeout(() => html(page(title)), Number(url.searchParams.get('ms') || 1000));
    case '/silent': return;  // the request stays open
    case '/links.html':
      return html(page('links', '<a id="custom" href="kelto-test://page" ' +
        'style="display:block;width:300px;height:100px;background:#fc0">custom</a>' +
        '<iframe id="frame" src="/frame.html" ' +
        'style="position:absolute;left:0;top:200px;width:400px;height:200px;border:0"></iframe>'));
    case '/frame.html':
      return html(page('frame', '<a id="custom" href="kelto-test://frame" ' +
        'style="display:block;width:300px;height:100px;background:#0c6">custom</a>'));
    case '/keys.html':
      return html(page('keys', `<input id="field" style="width:600px;height:80px;font-size:32px">
<script>
  window.seen = [];
  document.addEventListener('keydown', (e) => seen.push('down:' + (e.ctrlKey ? 'ctrl+' : '') +
    (e.altKey ? 'alt+' : '') + (e.shiftKey ? 'shift+' : '') + e.key.toLowerCase()));
  document.addEventListener('mousedown', (e) => seen.push('press:' + e.clientX + ',' + e.clientY));
  document.addEventListener('wheel', (e) => seen.push('wheel:' + e.deltaY));
  document.addEventListener('mousemove', () => { if (!seen.includes('move')) seen.push('move'); });
</script>`));
    case '/set-cookie':
      return html(page('set'), { 'set-cookie': 'kelto=kept; Max-Age=3600; Path=/' });
    case '/cookie':
      return html(page('cookie', '<script>document.title = document.cookie || "none";</script>'));
    case '/archive.zip':
      res.writeHead(200, { 'content-type': 'application/zip' });
      return res.end(zip);
    case '/actions.html':
      return html(page('actions', `
<button id="free" style="position:absolute;left:40px;top:40px;width:200px;height:60px">free</button>
<button id="covered" style="position:absolute;left:300px;top:40px;width:200px;height:60px">covered</button>
<div id="cover" style="position:absolute;left:280px;top:30px;width:240px;height:80px;background:#333"></div>
<button id="gone" style="display:none">gone</button>
<button id="clear" style="opacity:0">clear</button>
<button id="unseen" style="visibility:hidden">unseen</button>
<form id="search" style="position:absolute;left:40px;top:160px" action="/title?t=sent">
  <input id="q" type="search" placeholder="search" style="font-size:24px">
</form>
<input id="pw" type="password" style="position:absolute;left:40px;top:230px">
<select id="pick" style="position:absolute;left:40px;top:280px"><option value="r">Red</option>
  <option value="g"> Green </option></select>
<div id="note" contenteditable="true" style="position:absolute;left:40px;top:330px;width:300px;height:40px;
  background:white;color:black">old</div>
<script>
  window.seen = [];
  const free = document.getElementById('free');
  for (const type of ['mousedown', 'mouseup'])
    free.addEventListener(type, (e) => seen.push(type + ':' + e.isTrusted + ':' + e.clientX + ',' + e.clientY));
  document.getElementById('covered').addEventListener('click', (e) => seen.push('covered:' + e.isTrusted));
  document.getElementById('q').addEventListener('keydown', (e) => seen.push('keydown:' + e.key));
  document.getElementById('q').addEventListener('keyup', (e) => seen.push('keyup:' + e.key));
  document.getElementById('search').addEventListener('submit', (e) => {
    seen.push('submit:' + document.getElementById('q').value);
    e.preventDefault();
  });
  document.getElementById('pick').addEventListener('change', () => seen.push('change:' + pick.value));
</script>`));
    case '/buttons.html': {
      const n = Number(url.searchParams.get('n') || 500);
      let body = '';
      for (let i = 0; i < n; i++) body += `<button>b${i}</button>`;
      return html(page('buttons', body));
    }
    case '/popups.html':
      return html(page('popups', `<script>
  window.openAt = (address) => { window.opened = window.open(address); return !!window.opened; };
  window.openBlank = () => { window.opened = window.open(); return !!window.opened; };
</script>`));
    case '/dialogs.html':
      return html(page('dialogs', `<script>
  window.ask = (kind, text, initial) => {
    window.answer = kind === 'prompt' ? prompt(text, initial) : kind === 'confirm' ? confirm(text) : alert(text);
    window.asked = true;
  };
</script>`));
    case '/download':
    case '/download-slow': {
      const name = url.searchParams.get('name') || 'a.txt';
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 8,
        'content-disposition': `attachment; filename="${name}"` });
      if (url.pathname === '/download') return res.end('kelto 1\n');
      res.write('kelt');
      return setTimeout(() => res.end('o 2\n'), 1500);
    }
    case '/download-cut': {
      // Validators and ranges, so the part may be resumed and is kept; every
      // answer breaks off after 1 KiB.
      const from = Number((/^bytes=(\d+)-/.exec(req.headers.range || '') || [0, 0])[1]);
      const headers = { 'content-type': 'application/octet-stream', 'content-length': 65536 - from,
        'content-disposition': 'attachment; filename="cut.bin"', 'accept-ranges': 'bytes',
        'etag': '"cut-1"', 'last-modified': 'Mon, 01 Jan 2024 00:00:00 GMT' };
      if (from > 0) headers['content-range'] = `bytes ${from}-65535/65536`;
      res.writeHead(from > 0 ? 206 : 200, headers);
      res.write(Buffer.alloc(1024, 120));
      return setTimeout(() => res.socket.destroy(), 300);
    }
    case '/comment.html':
      return html(page('comment', `
<div id="box" style="position:absolute;left:100px;top:100px;width:200px;height:100px;background:#fc0">box</div>
<main style="position:absolute;left:100px;top:300px"><section><h2>t</h2><p>first</p><p><span>word</span></p></section></main>
<a id="away" href="/title?t=away" style="position:absolute;left:500px;top:100px;width:200px;height:100px;
  display:block;background:#0c6">away</a>
<div id="long" style="position:absolute;left:500px;top:300px;width:200px;height:60px;overflow:hidden;
  font-size:8px">${'a'.repeat(1999)}\u{1F600}tail</div>
<script>
  window.seen = [];
  for (const type of ['pointerdown', 'mousedown', 'pointerup', 'click'])
    document.addEventListener(type, () => seen.push(type));
</script>`));
    case '/posting.html':
      return html(page('posting', '<iframe id="frame" src="/posting-frame.html" ' +
        'style="position:absolute;left:0;top:0;width:400px;height:200px;border:0"></iframe>'));
    case '/posting-frame.html':
      return html(page('posting frame', `<script>
  window.post = (handler, body) => {
    const routes = [];
    if (window.webkit && window.webkit.messageHandlers) {
      routes.push('handlers');
      window.webkit.messageHandlers[handler].postMessage(body);
    }
    if (window.qt && window.qt.webChannelTransport && parent.QWebChannel) {
      routes.push('transport');
      new parent.QWebChannel(window.qt.webChannelTransport,
        (channel) => channel.objects.keltoTransport.post(handler, JSON.stringify(body)));
    }
    return routes.join(',');
  };
</script>`));
    default:
      res.writeHead(404, { 'content-type': 'text/plain' });
      return res.end('not found');
  }
});

server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
