// Takes docs/web-demo.png: the demo page in headless Chromium, its fake
// microphone playing the bundled voice, with the microphone on and the
// bundled voice rendered in file mode.
//
//   node web/screenshot.mjs --site BUILD-WEB/site --harness DIR --microphone WAV --out docs/web-demo.png
// where the harness folder holds tests/web/package.json with its
// dependencies installed (npm ci), as the test stage makes it.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['site', 'harness', 'microphone', 'out'])
  if (!args[key]) {
    console.error(`screenshot.mjs: --${key} missing`);
    process.exit(2);
  }
const puppeteer = createRequire(path.resolve(args.harness, 'package.json'))('puppeteer-core');
const site = path.resolve(args.site);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
const server = http.createServer((request, response) => {
  const file = path.join(site, decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
  const target = fs.existsSync(file) && fs.statSync(file).isDirectory() ? path.join(file, 'index.html') : file;
  if (!target.startsWith(site) || !fs.existsSync(target)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(target)] ?? 'application/octet-stream' });
  fs.createReadStream(target).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvox-shot-'));
const browser = await puppeteer.launch({
  executablePath: process.env.MORVOX_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${path.resolve(args.microphone)}`],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 820, height: 760, deviceScaleFactor: 1 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.');
  await page.select('#program', '5');
  await page.click('#voice');
  await page.waitForFunction(() => /rendered through/.test(document.getElementById('file-status').textContent));
  await page.click('#live');
  await page.waitForFunction(() => /^Microphone on/.test(document.getElementById('status').textContent));
  // A moment in which the voice is loud on both meters.
  await page.waitForFunction(
    () => parseFloat(document.getElementById('level-out').textContent) > -20 &&
      parseFloat(document.getElementById('level-in').textContent) > -20,
    { timeout: 20000, polling: 50 },
  );
  await page.screenshot({ path: args.out, fullPage: true });
  console.log(`screenshot.mjs: wrote ${args.out}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
