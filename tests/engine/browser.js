// browser.js - opens a page in headless chromium the way a user's browser
// would, over HTTP from the loopback interface (fetch does not read file://
// URLs, and engines fetch their fonts), waits until the page says it is done,
// and saves a screenshot.
//
//   node browser.js --mount /=DIR [--mount /PATH=DIR ...] --url /PATH?QUERY
//                   --shot OUT.png [--timeout SECONDS] -- CHROMIUM [ARGS...]
//
// The page is done when the text of its #status element no longer starts
// with "loading"; that text is printed on standard output. Chromium is driven
// through its DevTools protocol on a pipe (--remote-debugging-pipe), so no
// port is opened but the file server's. Exit status 0 once the screenshot is
// written, 1 on any failure or when the page is not done within the timeout.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { spawn } = require("child_process");

const mounts = [];
let url = "/", shot = "", timeout = 60;
let i = 2;
for (; i < process.argv.length && process.argv[i] !== "--"; i++) {
  const arg = process.argv[i], value = process.argv[++i];
  if (arg === "--mount") {
    const [at, dir] = value.split(/=(.*)/s);
    mounts.push([at.endsWith("/") ? at : at + "/", path.resolve(dir)]);
  } else if (arg === "--url") url = value;
  else if (arg === "--shot") shot = value;
  else if (arg === "--timeout") timeout = Number(value);
  else throw new Error("unknown argument " + arg);
}
const command = process.argv.slice(i + 1);
// Longest mount first, so that /node_modules/ wins over /.
mounts.sort((a, b) => b[0].length - a[0].length);

function fail(message) {
  process.stderr.write("browser.js: " + message + "\n");
  process.exit(1);
}

const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript",
                ".png": "image/png", ".xml": "text/xml", ".fnt": "text/plain",
                ".json": "application/json" };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
  for (const [at, dir] of mounts) {
    if (!name.startsWith(at)) continue;
    const file = path.join(dir, name.slice(at.length));
    if (file !== dir && !file.startsWith(dir + path.sep)) break;
    fs.readFile(file, (err, data) => {
      res.writeHead(err ? 404 : 200,
                    { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      res.end(err ? undefined : data);
    });
    return;
  }
  res.writeHead(404);
  res.end();
});

server.listen(0, "127.0.0.1", () => {
  const origin = "http://127.0.0.1:" + server.address().port;
  const child = spawn(command[0], [...command.slice(1), "--remote-debugging-pipe", "about:blank"],
                      { stdio: ["ignore", "ignore", "inherit", "pipe", "pipe"] });
  const timer = setTimeout(() => { child.kill("SIGKILL"); fail("the page was not done within " + timeout + " s"); },
                           timeout * 1000);
  child.on("exit", code => fail("chromium ended early with status " + code));

  // The protocol: JSON messages ending in a NUL byte, fd 3 to chromium, fd 4 from it.
  let next = 1, pending = new Map(), buffered = "";
  child.stdio[4].on("data", chunk => {
    buffered += chunk.toString("utf8");
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const msg = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const waiter = msg.id && pending.get(msg.id);
      if (!waiter) continue;
      pending.delete(msg.id);
      if (msg.error) waiter.reject(new Error(msg.error.message));
      else waiter.resolve(msg.result);
    }
  });
  function send(method, params = {}, sessionId = undefined) {
    const id = next++;
    child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  }

  (async () => {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    await send("Page.enable", {}, sessionId);
    await send("Page.navigate", { url: origin + url }, sessionId);
    let text = "loading";
    while (text.startsWith("loading")) {
      await new Promise(r => setTimeout(r, 100));
      const r = await send("Runtime.evaluate", {
        expression: "(document.getElementById('status') || { textContent: 'loading' }).textContent",
        returnByValue: true }, sessionId);
      text = String(r.result.value);
    }
    const { data } = await send("Page.captureScreenshot", { format: "png" }, sessionId);
    fs.writeFileSync(shot, Buffer.from(data, "base64"));
    process.stdout.write(text + "\n");
    clearTimeout(timer);
    child.removeAllListeners("exit");
    child.kill("SIGKILL");
    server.close();
    process.exit(0);
  })().catch(e => fail(e.message));
});
