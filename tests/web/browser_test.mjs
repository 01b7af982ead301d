// The browser checks of morvox-web (tools/ci/stages/80-web.sh), in Debian's
// Chromium, headless, driven by puppeteer-core; the pages come from a
// loopback server started here. Every output is compared bit for bit with
// the VST 2 module's render of the same input in blocks of 128
// (reference_render):
//   - the bundled voice through MorvoxNode in an OfflineAudioContext at
//     44.1 kHz, every program, from the installed package;
//   - program changes made between render quanta, by index and by name,
//     one of them to the program already playing (which changes nothing);
//   - the interface's names, delays and errors;
//   - the demo page: no console error; its microphone path on Chromium's
//     fake microphone, recorded quantum by quantum where it enters and
//     leaves the node, across a program switch made with the picker; its
//     file mode's rendering of the bundled voice.
//
//   node browser_test.mjs --site DIR --package DIR --reference EXE
//        --module MORVOX.SO --facts FACTS.json --microphone WAV --work DIR
//        --harness DIR
// where FACTS.json is what `morvox-facts json` prints (the names and
// delays the package must show) and the harness folder holds this
// folder's package.json with its dependencies installed (npm ci).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['site', 'package', 'reference', 'module', 'facts', 'microphone', 'work', 'harness'])
  if (!args[key]) throw new Error(`browser_test: --${key} missing`);
const puppeteer = createRequire(path.resolve(args.harness, 'package.json'))('puppeteer-core');
const product = JSON.parse(fs.readFileSync(args.facts, 'utf8'));
const names = product.programs.map((program) => program.name);
const delays = product.programs.map((program) => program.delay);

let checks = 0;
const pass = (text) => {
  checks += 1;
  console.log(`web: ok: ${text}`);
};
class CheckFailed extends Error {}
const fail = (text) => {
  throw new CheckFailed(text);
};

// ---- The loopback server: the demo site at /, the package at /package/,
// the test pages at /test/.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.wasm': 'application/wasm', '.wav': 'audio/wav' };
const mounts = [['/package/', args.package], ['/test/', path.join(here, 'pages')], ['/', args.site]].map(
  ([prefix, root]) => [prefix, path.resolve(root)]);
const server = http.createServer((request, response) => {
  const url = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  const [prefix, root] = mounts.find(([p]) => url.startsWith(p));
  let file = path.join(root, url.slice(prefix.length));
  if (!file.startsWith(root)) file = '';
  if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  if (!file || !fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- The oracle.
let renders = 0;
function reference(input, program, changes = []) {
  const name = path.join(args.work, `reference-${renders++}`);
  fs.writeFileSync(`${name}.in.f32`, input);
  execFileSync(args.reference, [args.module, `${name}.in.f32`, `${name}.out.f32`, String(program),
    ...changes.map(({ block, program: p }) => `${block}:${p}`)]);
  return fs.readFileSync(`${name}.out.f32`);
}

// Where two renders first differ, for the failure message.
function firstDifference(a, b) {
  if (a.length !== b.length) return `lengths ${a.length / 4} and ${b.length / 4} samples`;
  for (let i = 0; i < a.length; i += 4)
    if (a.readUInt32LE(i) !== b.readUInt32LE(i))
      return `sample ${i / 4} (block ${Math.floor(i / 512)}): ${a.readFloatLE(i)} against ${b.readFloatLE(i)}`;
  return null;
}

// The byte offset of the first sample where two renders differ, -1 when
// they are the same.
function firstDifferenceAt(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); i += 4) if (a.readUInt32LE(i) !== b.readUInt32LE(i)) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
}

function nonSilent(samples) {
  for (let i = 0; i < samples.length; i += 4) if (samples.readFloatLE(i) !== 0) return true;
  return false;
}

const profile = fs.mkdtempSync(path.join(args.work, 'profile-'));
const browser = await puppeteer.launch({
  executablePath: process.env.MORVOX_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${args.microphone}`],
});
let status = 0;
try {
  console.log(`web: ${await browser.version()}`);
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => message.type() === 'error' && errors.push(`${message.text()} (${message.location()?.url ?? ''})`));
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/test/offline.html`);
  await page.waitForFunction('window.ready === true', { timeout: 20000 }).catch(() => {
    fail(`the test page did not load: ${errors.join(' | ')}`);
  });

  // Every program, from a new node, in one go.
  let voice = null;
  for (let program = 0; program < 8; ++program) {
    const result = await page.evaluate((p) => window.render(p), program);
    const input = Buffer.from(result.input, 'base64');
    const output = Buffer.from(result.output, 'base64');
    voice = input;
    const difference = firstDifference(output, reference(input, program));
    if (difference) fail(`program ${program}: differs from morvox.so at ${difference}`);
    if (!nonSilent(output)) fail(`program ${program}: silence`);
    pass(`program ${program}: ${output.length / 4} samples equal morvox.so's in blocks of 128`);
  }

  // Program changes between render quanta, by index and by name; the one
  // to the program already playing leaves the engine alone, so the module
  // gets no change there. Two quanta apart at least: this Chromium's
  // offline renderer runs the quantum after a resumed one before the
  // suspension promised there has been handled, so a change made in that
  // suspension lands one quantum late, whatever sets it.
  const changes = [
    { block: 100, program: 5 },
    { block: 260, program: names[2] },
    { block: 262, program: 2 },
    { block: 400, program: names[7] },
    { block: 402, program: 4 },
    { block: 700, program: 0 },
  ];
  const result = await page.evaluate((c) => window.render(1, c), changes);
  const made = result.made.map(({ block, program }) => ({
    block,
    program: typeof program === 'string' ? names.indexOf(program) : program,
  }));
  const planned = changes.map(({ block }) => block).join(',');
  if (made.map(({ block }) => block).join(',') !== planned)
    fail(`the suspensions fell on blocks ${made.map(({ block }) => block)}, not ${planned}`);
  const effective = made.filter((change, i) => change.program !== (i ? made[i - 1].program : 1));
  const difference = firstDifference(Buffer.from(result.output, 'base64'), reference(voice, 1, effective));
  if (difference) fail(`program changes: differ from morvox.so at ${difference}`);
  pass(`program changes at blocks ${planned} equal morvox.so's with the changes at those blocks`);

  // The interface: names and delays as morvox-facts gives them, the
  // package's manifest with the product's version and description.
  const facts = await page.evaluate(() => window.facts());
  if (JSON.stringify(facts.programs) !== JSON.stringify(names)) fail(`programs ${facts.programs}`);
  const latency = JSON.stringify(facts.latency);
  if (latency !== JSON.stringify(delays.map((delay, index) => [index, delay]))) fail(`latency ${latency}`);
  if (JSON.stringify(delays) !== '[475,475,475,475,541,541,541,541]') fail(`morvox-facts gives delays ${delays}`);
  const manifest = JSON.parse(fs.readFileSync(path.join(args.package, 'package.json'), 'utf8'));
  if (manifest.version !== `${product.version}.0` || !manifest.description.startsWith(product.description) ||
    manifest.morvox.name !== product.name)
    fail(`package.json: version ${manifest.version}, description "${manifest.description}"`);
  if (facts.defaultProgram !== 0) fail(`default program ${facts.defaultProgram}`);
  if (!/^Error: .*registerMorvox/.test(facts.beforeRegister)) fail(`before registerMorvox: ${facts.beforeRegister}`);
  if (!/^TypeError: .*HTTPS/.test(facts.noWorklet)) fail(`a context without AudioWorklet: ${facts.noWorklet}`);
  for (const [bad, { errors: refusals, programAfter }] of Object.entries(facts.refused)) {
    for (const refusal of refusals)
      if (!/^RangeError: morvox-web: unknown program /.test(refusal) || !refusal.includes(names.join(', ')))
        fail(`program ${bad}: ${refusal}`);
    if (programAfter !== 7) fail(`program ${bad} changed the program to ${programAfter}`);
  }
  pass(`names and delays as morvox-facts gives them, by index and by name; package.json ${manifest.version}; ` +
    `a RangeError for ${Object.keys(facts.refused).join(' ')}`);
  if (errors.length) fail(`console errors on the test page: ${errors.join(' | ')}`);

  // ---- The demo page.
  const demo = await browser.newPage();
  const demoErrors = [];
  demo.on('console', (message) => message.type() === 'error' && demoErrors.push(`${message.text()} (${message.location()?.url ?? ''})`));
  demo.on('pageerror', (error) => demoErrors.push(error.message));
  await demo.evaluateOnNewDocument(() => {
    window.morvoxDemoTap = async (context, input) => {
      await context.audioWorklet.addModule('/test/tap-processor.js');
      const tap = new AudioWorkletNode(context, 'tap', {
        numberOfInputs: 2,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        channelCount: 1,
        channelCountMode: 'explicit',
        channelInterpretation: 'speakers',
        processorOptions: { frames: context.sampleRate * 12 },
      });
      tap.connect(context.destination);
      input.connect(tap, 0, 0);
      window.tap = tap;
      return (node) => node.connect(tap, 0, 1);
    };
  });
  await demo.goto(`${origin}/`);
  await demo.waitForFunction(() => document.getElementById('status').textContent === 'Ready.', { timeout: 20000 });
  const optionCount = await demo.$$eval('#program option', (options) => options.length);
  if (optionCount !== 8) fail(`the demo's program picker has ${optionCount} programs`);
  const liveProgram = 6;
  await demo.select('#program', String(liveProgram));
  await demo.click('#live');
  await demo.waitForFunction(() => /^Microphone on/.test(document.getElementById('status').textContent), {
    timeout: 20000,
  });
  // Three seconds in, the picker switches the running node to another
  // program (the demo sets node.program).
  const switchedProgram = 2;
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await demo.select('#program', String(switchedProgram));
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const recorded = await demo.evaluate(async () => {
    const answer = new Promise((resolve) => (window.tap.port.onmessage = (event) => resolve(event.data)));
    window.tap.port.postMessage('send');
    const { input, output } = await answer;
    const encode = (samples) => {
      const bytes = new Uint8Array(samples.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    return { input: encode(input), output: encode(output), rate: window.tap.context.sampleRate };
  });
  const liveIn = Buffer.from(recorded.input, 'base64');
  const liveOut = Buffer.from(recorded.output, 'base64');
  if (!nonSilent(liveIn) || !nonSilent(liveOut)) fail('the live path recorded silence');
  // The node's processor starts on the audio thread some quanta after the
  // node is in the graph, and the node gives silence until it runs: the
  // engine never saw those quanta of the input. So skip whole quanta at
  // the start, each with silent output, until the rest of the output is
  // the module's render of the rest of the input with the switch at the
  // start of some block. That block is where the output first leaves the
  // render without the switch, or a few blocks before (the ring's delay
  // still holds the old program's samples there).
  const quantumBytes = 512;
  const liveMatch = (from) => {
    const input = liveIn.subarray(from);
    const output = liveOut.subarray(from);
    const unswitched = firstDifferenceAt(output, reference(input, liveProgram));
    if (unswitched < 0) return null;
    const last = Math.floor(unswitched / quantumBytes);
    for (let block = last; block >= Math.max(0, last - 8); --block)
      if (!firstDifference(output, reference(input, liveProgram, [{ block, program: switchedProgram }]))) return block;
    return null;
  };
  let skipped = 0;
  let switchBlock;
  while ((switchBlock = liveMatch(skipped)) === null) {
    if (nonSilent(liveOut.subarray(skipped, skipped + quantumBytes)) || skipped >= 400 * quantumBytes)
      fail(`live path: the output is not morvox.so's render of the recorded input with one program switch ` +
        `(without the switch: ${firstDifference(liveOut, reference(liveIn, liveProgram))})`);
    skipped += quantumBytes;
  }
  const late = skipped ? ` (from quantum ${skipped / quantumBytes} on, when the processor had started)` : '';
  pass(`demo microphone at ${recorded.rate} Hz: ${(liveIn.length - skipped) / 4} samples equal morvox.so's render ` +
    `of the recorded input in blocks of 128, program ${liveProgram} switched to ${switchedProgram} at block ` +
    `${switchBlock}${late}`);
  await demo.click('#live');

  // The file mode on the bundled voice: the download is the render with
  // the program's delay taken off the front.
  const fileProgram = 3;
  await demo.select('#program', String(fileProgram));
  await demo.click('#voice');
  await demo.waitForFunction(() => /rendered through/.test(document.getElementById('file-status').textContent), {
    timeout: 20000,
  });
  const wav = Buffer.from(await demo.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch(document.getElementById('download').href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
  const delay = delays[fileProgram];
  const padded = Buffer.concat([voice, Buffer.alloc(4 * delay)]);
  const expectedFile = reference(padded, fileProgram).subarray(4 * delay);
  if (wav.toString('ascii', 0, 4) !== 'RIFF' || wav.readUInt16LE(20) !== 3 || wav.readUInt32LE(24) !== 44100)
    fail('the file mode\'s download is no 44.1 kHz float WAV file');
  const fileDifference = firstDifference(wav.subarray(44), expectedFile);
  if (fileDifference) fail(`file mode: the download differs from morvox.so at ${fileDifference}`);
  pass(`demo file mode: the bundled voice's download equals morvox.so's render less the ${delay}-sample delay`);
  if (demoErrors.length) fail(`console errors on the demo page: ${demoErrors.join(' | ')}`);
  pass('the demo page ran with no console error');
} catch (error) {
  console.log(`web: FAILED: ${error instanceof CheckFailed ? error.message : error.stack}`);
  status = 1;
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
if (!status) console.log(`web: ${checks} checks passed`);
process.exit(status);
