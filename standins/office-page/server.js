#!/usr/bin/env node
// Stand-in for the office editor host page on 127.0.0.1. Prints its port as
// the first line of standard output and exits when its standard input closes.
//
//   /kelto-office-host.html  defines window.keltoOffice.invoke(operation,
//                            payload) for the 15 operations; the payload's
//                            "reply" chooses the answer:
//                              "value"   {"operation", "payload"} at once
//                              "promise" the same through a promise
//                              "throw"   throws Error(payload.message)
//                              "nothing" returns undefined
//                              "slow"    resolves after payload.ms (default
//                                        60000) milliseconds
//                            and a download link (#download, /download.zip);
//                            window.keltoStandIn.report(shape, changes)
//                            posts one report of each shape ("dirty",
//                            "quick-edit", "inline-rewrite", "state",
//                            "selection") to "keltoOffice", its members
//                            replaced by `changes` (null removes one), and
//                            answers the body it posted.
//   /other.html              another page of the same server.
//   /frames.html             the host page's twin with a same-origin iframe.
//   /download.zip            a small archive, sent as an attachment.
'use strict';

const http = require('node:http');

const OPERATIONS = [
  'prepare', 'open', 'state', 'save', 'observe', 'action', 'cancel', 'appearance',
  'slide-redesign-source', 'slide-redesign-preview', 'inline-rewrite', 'command',
  'preview', 'demo-redesign', 'focus',
];

const hostPage = `<!doctype html>
<html><head><meta charset="utf-8"><title>office host</title></head>
<body style="margin:0;background:#f4f1ea;font:16px sans-serif">
<h1 style="margin:24px">办公编辑器</h1>
<a id="download" href="/download.zip">download</a>
<script>
  const operations = ${JSON.stringify(OPERATIONS)};
  const shapes = {
    'dirty': { type: 'dirty', dirty: true },
    'quick-edit': { type: 'quick-edit', observation: 'too long', selectedText: 'a sentence' },
    'inline-rewrite': { type: 'inline-rewrite', rewriteId: '0F8FAD5B-D9CB-469F-A165-70867728950E', attempt: 1,
                        kind: 'generate', selectedText: 'old words', instruction: 'shorter' },
    'state': { type: 'state', state: '{"doc":1}' },
    'selection': { type: 'selection', kind: 'text', label: 'A1', rect: { x: 1, y: 2.5, width: 30, height: 4 } },
  };
  window.keltoStandIn = {
    report(shape, changes) {
      const body = JSON.parse(JSON.stringify(shapes[shape]));
      for (const [key, value] of Object.entries(changes || {})) {
        if (value === null) delete body[key]; else body[key] = value;
      }
      window.webkit.messageHandlers.keltoOffice.postMessage(body);
      return body;
    },
  };
  window.keltoOffice = {
    invoke(operation, payload) {
      if (!operations.includes(operation)) throw new Error('unknown operation ' + operation);
      const reply = (payload && payload.reply) || 'value';
      const value = { operation, payload };
      switch (reply) {
        case 'promise': return new Promise((resolve) => setTimeout(() => resolve(value), 10));
        case 'throw': throw new Error(payload.message || 'failed');
        case 'nothing': return undefined;
        case 'slow': return new Promise((resolve) => setTimeout(() => resolve(value), payload.ms || 60000));
        default: return value;
      }
    },
  };
</script></body></html>`;

const otherPage = '<!doctype html><html><head><title>other</title></head><body>other</body></html>';
const framesPage = `<!doctype html><html><head><title>frames</title></head><body>
<iframe id="same" src="/other.html"></iframe>
<iframe id="data" src="data:text/html,<title>inner</title>inner"></iframe>
</body></html>`;

// A stored zip holding one empty file "a.txt".
const zip = Buffer.from(
  '504b03040a0000000000000000000000000000000000000000000500000061' +
  '2e747874504b01023f000a000000000000000000000000000000000000000000' +
  '050000000000000000002000000000000000612e747874504b0506000000000100' +
  '010033000000230000000000', 'hex');

const server = http.createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  const html = (body) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(body);
  };
  if (path === '/kelto-office-host.html') return html(hostPage);
  if (path === '/other.html') return html(otherPage);
  if (path === '/frames.html') return html(framesPage);
  if (path === '/download.zip') {
    res.writeHead(200, { 'content-type': 'application/zip', 'content-disposition': 'attachment; filename="a.zip"' });
    return res.end(zip);
  }
  res.writeHead(404, { 'content-type': 'text/plain' });
  res.end('not found');
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
