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
    default:
      res.writeHead(404, { 'content-type': 'text/plain' });
      return res.end('not found');
  }
});

server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
