// Runs the speed page (bench.html) in headless Chromium and prints, per
// program, ns per host sample for the WebAssembly engine alone, for
// MorvoxNode in an offline render, and for the native modules in blocks of
// 128 on the same input (morvox-block-timing), as a Markdown table.
//
//   node web/bench/run.mjs --site BUILD-WEB/site --harness DIR
//        --timing BUILD/morvox-block-timing --native NAME=MODULE.so...
// where the harness folder holds tests/web/package.json with its
// dependencies installed (npm ci), as the test stage makes it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const args = { native: [] };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  if (key === 'native') args.native.push(process.argv[i + 1]);
  else args[key] = process.argv[i + 1];
}
for (const key of ['site', 'harness', 'timing'])
  if (!args[key]) {
    console.error(`run.mjs: --${key} missing`);
    process.exit(2);
  }
const puppeteer = createRequire(path.resolve(args.harness, 'package.json'))('puppeteer-core');
const site = path.resolve(args.site);
const wasm = fs.readdirSync(path.join(site, 'morvox-web')).filter((f) => f.endsWith('.wasm')).sort();

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
const server = http.createServer((request, response) => {
  const file = path.join(site, decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
  if (!file.startsWith(site) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvox-bench-'));
const browser = await puppeteer.launch({
  executablePath: process.env.MORVOX_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  protocolTimeout: 600000,
});
let result;
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/bench.html`);
  result = await page.evaluate((urls) => window.runBench({ wasm: urls }), wasm.map((f) => `morvox-web/${f}`));
  result.version = await browser.version();
  // The same input for the native modules: the voice as the page decoded it.
  const input = await page.evaluate(async () => {
    const bytes = await (await fetch('voice.wav')).arrayBuffer();
    return Array.from((await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes)).getChannelData(0));
  });
  fs.writeFileSync(path.join(profile, 'voice.f32'), Buffer.from(new Float32Array(input).buffer));
} finally {
  await browser.close();
  server.close();
}
const native = args.native.map((pair) => {
  const [name, module] = pair.split('=');
  const lines = execFileSync(args.timing, [module, path.join(profile, 'voice.f32')], { encoding: 'utf8' });
  return { name, figures: lines.trim().split('\n').map((line) => Number(line.split(' ').pop())) };
});
fs.rmSync(profile, { recursive: true, force: true });

const cpu = os.cpus()[0]?.model ?? 'unknown processor';
console.log(`${result.version}, ${cpu}, ${os.cpus().length} processors; ns per host sample, blocks of 128, 44.1 kHz\n`);
const columns = [...wasm.map((f) => `${f} engine`), 'MorvoxNode (offline render)', ...native.map((n) => `${n.name} (native)`)];
console.log(`| Program | ${columns.join(' | ')} |`);
console.log(`|---|${columns.map(() => '---:').join('|')}|`);
result.programs.forEach((name, i) => {
  const cells = [...result.engine.map((e) => e[i]), result.node[i], ...native.map((n) => n.figures[i])];
  console.log(`| ${i} ${name} | ${cells.map((x) => x.toFixed(1)).join(' | ')} |`);
});
