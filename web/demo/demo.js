// The demo page: Morvox on the microphone, and on a file rendered offline.
// Static files only: the package sits in morvox-web/ next to this page.
import { registerMorvox, MorvoxNode } from './morvox-web/index.js';

const $ = (id) => document.getElementById(id);
const status = (text) => {
  $('status').textContent = text;
};

// The product's name and description, as the package has them.
const packageInfo = await (await fetch('morvox-web/package.json')).json();
document.title = `${packageInfo.morvox.name} in the browser`;
$('product').textContent = packageInfo.morvox.name;
$('description').textContent = packageInfo.description;

// The program names and delays, from a node in a context of its own (no
// audio device is opened before the user asks for one).
const probeContext = new OfflineAudioContext(1, 128, 44100);
await registerMorvox(probeContext);
const probe = new MorvoxNode(probeContext);
const programs = probe.programs;
const delays = programs.map((_, index) => {
  probe.program = index;
  return probe.latency;
});
for (const [index, name] of programs.entries()) $('program').add(new Option(`${index}  ${name}`, String(index)));
const program = () => Number($('program').value);
const showDelay = (rate) => {
  const samples = delays[program()];
  $('delay').textContent = `delay ${samples} samples` + (rate ? ` (${((1000 * samples) / rate).toFixed(1)} ms)` : '');
};
showDelay();
for (const id of ['program', 'live', 'voice']) $(id).disabled = false;

// ---- The microphone: microphone -> Morvox -> speakers, with meters.
let live = null; // { context, stream, node, meters }

function meter(analyser, bar, label) {
  const samples = new Float32Array(analyser.fftSize);
  return () => {
    analyser.getFloatTimeDomainData(samples);
    let peak = 0;
    for (const x of samples) peak = Math.max(peak, Math.abs(x));
    const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
    bar.style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
    label.textContent = Number.isFinite(db) ? `${db.toFixed(1)} dBFS` : '\u2212\u221e dBFS';
  };
}

async function startLive() {
  const context = new AudioContext();
  try {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    await registerMorvox(context);
    const source = context.createMediaStreamSource(stream);
    // The input goes through one unity-gain stage that feeds both Morvox
    // and the input meter, so that both see the same samples.
    const input = new GainNode(context);
    const inMeter = new AnalyserNode(context, { fftSize: 2048 });
    const outMeter = new AnalyserNode(context, { fftSize: 2048 });
    // A test harness may listen in on what enters and leaves the node: it
    // gets ready first and connects to the node as soon as it exists, so
    // that it sees every render quantum the node runs.
    const tap = window.morvoxDemoTap ? await window.morvoxDemoTap(context, input) : null;
    const node = new MorvoxNode(context, { program: program() });
    tap?.(node);
    input.connect(inMeter);
    input.connect(node);
    node.connect(outMeter).connect(context.destination);
    source.connect(input);
    await context.resume();
    const meters = [meter(inMeter, $('meter-in'), $('level-in')), meter(outMeter, $('meter-out'), $('level-out'))];
    live = { context, stream, node, meters };
    const draw = () => {
      if (live?.meters !== meters) return;
      for (const update of meters) update();
      requestAnimationFrame(draw);
    };
    draw();
    $('live').textContent = 'Stop the microphone';
    showDelay(context.sampleRate);
    status(`Microphone on, ${context.sampleRate} Hz.`);
  } catch (error) {
    await context.close();
    status(`The microphone could not start: ${error.message}`);
  }
}

async function stopLive() {
  const { context, stream } = live;
  live = null;
  for (const track of stream.getTracks()) track.stop();
  await context.close();
  $('live').textContent = 'Start the microphone';
  for (const id of ['meter-in', 'meter-out']) $(id).style.width = '0';
  status('Microphone off.');
}

$('live').addEventListener('click', async () => {
  $('live').disabled = true;
  await (live ? stopLive() : startLive());
  $('live').disabled = false;
});

$('program').addEventListener('change', () => {
  if (live) live.node.program = program();
  showDelay(live?.context.sampleRate);
  if (rendered) renderFile(rendered.name, rendered.input);
});

// ---- A file: decoded, rendered offline through Morvox, played, saved.
let rendered = null; // { name, input: AudioBuffer, output: AudioBuffer }
let player = null; // { context, source }

// The rate a WAV file states in its header; other formats are decoded at
// 48 kHz (decoding resamples to the context's rate).
function wavRate(bytes) {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12 || view.getUint32(0) !== 0x52494646 || view.getUint32(8) !== 0x57415645) return 0;
  for (let at = 12; at + 8 <= bytes.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1))
    if (view.getUint32(at) === 0x666d7420 && at + 16 <= bytes.byteLength) return view.getUint32(at + 12, true);
  return 0;
}

async function openFile(name, bytes) {
  stopPlaying();
  $('file-status').textContent = `Decoding ${name}\u2026`;
  try {
    const rate = Math.min(96000, Math.max(8000, wavRate(bytes) || 48000));
    const input = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    await renderFile(name, input);
  } catch (error) {
    rendered = null;
    $('play').disabled = true;
    $('download').classList.add('disabled');
    $('file-status').textContent = `${name} could not be decoded: ${error.message ?? error}`;
  }
}

// Renders the whole file through Morvox (mixed down to mono) and drops the
// program's delay from the front, so the result lines up with the file.
async function renderFile(name, input) {
  const index = program();
  const delay = delays[index];
  const context = new OfflineAudioContext(1, input.length + delay, input.sampleRate);
  await registerMorvox(context);
  const source = new AudioBufferSourceNode(context, { buffer: input });
  source.connect(new MorvoxNode(context, { program: index })).connect(context.destination);
  source.start();
  const whole = await context.startRendering();
  const output = new AudioBuffer({ length: input.length, sampleRate: input.sampleRate, numberOfChannels: 1 });
  output.copyToChannel(whole.getChannelData(0).subarray(delay), 0);
  rendered = { name, input, output };
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([wavBytes(output)], { type: 'audio/wav' }));
  link.download = `${name.replace(/\.[^.]*$/, '')}-${programs[index]}.wav`;
  link.classList.remove('disabled');
  $('play').disabled = false;
  $('file-status').textContent =
    `${name}: ${(input.length / input.sampleRate).toFixed(1)} s at ${input.sampleRate} Hz, ` +
    `rendered through ${programs[index]}.`;
}

// A mono 32-bit float WAV file: the rendered samples as they are.
function wavBytes(buffer) {
  const samples = buffer.getChannelData(0);
  const bytes = new ArrayBuffer(44 + 4 * samples.length);
  const view = new DataView(bytes);
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + 4 * samples.length, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, 1, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, 4 * buffer.sampleRate, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, 4 * samples.length, true);
  new Float32Array(bytes, 44).set(samples);
  return bytes;
}

function stopPlaying() {
  if (!player) return;
  player.context.close();
  player = null;
  $('play').textContent = 'Play';
}

$('play').addEventListener('click', () => {
  if (player) return stopPlaying();
  const context = new AudioContext({ sampleRate: rendered.output.sampleRate });
  const source = new AudioBufferSourceNode(context, { buffer: rendered.output });
  source.connect(context.destination);
  source.onended = () => player?.source === source && stopPlaying();
  source.start();
  player = { context, source };
  $('play').textContent = 'Stop';
});

$('file').addEventListener('change', async () => {
  const file = $('file').files[0];
  if (file) await openFile(file.name, await file.arrayBuffer());
});
$('voice').addEventListener('click', async () => {
  await openFile('voice.wav', await (await fetch('voice.wav')).arrayBuffer());
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) await openFile(file.name, await file.arrayBuffer());
});
status('Ready.');
