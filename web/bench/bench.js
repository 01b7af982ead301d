// The speed page (bench.html, in the demo site): ns per host sample per
// program, for the engine alone and for MorvoxNode in an offline render.
// web/bench/run.mjs drives it in headless Chromium and prints the table
// beside the native figures; opened by hand, the Run button does the same.
import { registerMorvox, MorvoxNode } from './morvox-web/index.js';

const quantum = 128;
const rate = 44100;

async function voice() {
  const bytes = await (await fetch('voice.wav')).arrayBuffer();
  const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  const samples = decoded.getChannelData(0);
  return samples.subarray(0, Math.floor(samples.length / quantum) * quantum);
}

// The engine alone: a new instance per program, one pass to settle, then
// the fastest of `passes` passes over the voice.
async function engineFigures(wasmUrl, input, passes) {
  const module = await WebAssembly.compile(await (await fetch(wasmUrl)).arrayBuffer());
  const figures = [];
  for (let program = 0; program < 8; ++program) {
    const { exports } = await WebAssembly.instantiate(module, {});
    exports._initialize();
    exports.morvox_init(program);
    const buffer = new Float32Array(exports.memory.buffer, exports.morvox_input(), quantum);
    let best = Infinity;
    for (let pass = 0; pass <= passes; ++pass) {
      const start = performance.now();
      for (let at = 0; at < input.length; at += quantum) {
        buffer.set(input.subarray(at, at + quantum));
        exports.morvox_process(quantum);
      }
      const took = performance.now() - start;
      if (pass > 0) best = Math.min(best, (took * 1e6) / input.length);
    }
    figures.push(best);
  }
  return figures;
}

// MorvoxNode in an OfflineAudioContext: `seconds` of the voice, looped,
// rendered as fast as the browser can; wall time over samples, the fastest
// of `runs` renders.
async function nodeFigures(input, seconds, runs) {
  const figures = [];
  for (let program = 0; program < 8; ++program) {
    let best = Infinity;
    for (let run = 0; run < runs; ++run) {
      const context = new OfflineAudioContext(1, seconds * rate, rate);
      await registerMorvox(context);
      const buffer = new AudioBuffer({ length: input.length, sampleRate: rate, numberOfChannels: 1 });
      buffer.copyToChannel(input, 0);
      const source = new AudioBufferSourceNode(context, { buffer, loop: true });
      source.connect(new MorvoxNode(context, { program })).connect(context.destination);
      source.start();
      const start = performance.now();
      await context.startRendering();
      best = Math.min(best, ((performance.now() - start) * 1e6) / (seconds * rate));
    }
    figures.push(best);
  }
  return figures;
}

window.runBench = async ({ passes = 10, seconds = 20, runs = 3, wasm = ['morvox-web/morvox.wasm'] } = {}) => {
  const input = await voice();
  const probe = new OfflineAudioContext(1, 1, rate);
  await registerMorvox(probe);
  const programs = new MorvoxNode(probe).programs;
  const engine = [];
  for (const url of wasm) engine.push(await engineFigures(url, input, passes));
  const node = await nodeFigures(input, seconds, runs);
  return { userAgent: navigator.userAgent, programs, engine, node, samples: input.length };
};

document.getElementById('run').addEventListener('click', async () => {
  document.getElementById('status').textContent = 'Running\u2026';
  const result = await window.runBench();
  const rows = result.programs.map(
    (name, i) => `<tr><td>${i} ${name}</td><td>${result.engine[0][i].toFixed(1)}</td><td>${result.node[i].toFixed(1)}</td></tr>`,
  );
  document.getElementById('results').innerHTML =
    '<tr><th>Program</th><th>engine, ns</th><th>MorvoxNode, ns</th></tr>' + rows.join('');
  document.getElementById('status').textContent = result.userAgent;
});
