// The page of the offline checks (browser_test.mjs): renders the bundled
// voice through the installed package, served at /package/, in an
// OfflineAudioContext at 44.1 kHz, and hands the samples back to the
// harness as base64 of the raw float bits.
import { registerMorvox, MorvoxNode } from '/package/index.js';

const rate = 44100;
const quantum = 128;

function base64(samples) {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function voice(context) {
  return context.decodeAudioData(await (await fetch('/voice.wav')).arrayBuffer());
}

// The voice through `program`; with `changes` ([{ block, program }]), each
// program set through node.program at the suspension before that render
// quantum. Returns the input, the output and the block at which each
// change was made (from the context's clock).
window.render = async (program, changes = []) => {
  const probe = new OfflineAudioContext(1, 1, rate);
  const input = await voice(probe);
  const context = new OfflineAudioContext(1, input.length, rate);
  await registerMorvox(context);
  const node = new MorvoxNode(context, { program });
  const source = new AudioBufferSourceNode(context, { buffer: input });
  source.connect(node).connect(context.destination);
  source.start();
  const made = [];
  for (const change of changes) {
    context.suspend((change.block * quantum) / rate).then(() => {
      made.push({ block: Math.round((context.currentTime * rate) / quantum), program: change.program });
      node.program = change.program;
      context.resume();
    });
  }
  const output = await context.startRendering();
  return { input: base64(input.getChannelData(0)), output: base64(output.getChannelData(0)), made };
};

// The interface's answers and errors, as plain data for the harness.
window.facts = async () => {
  const context = new OfflineAudioContext(1, quantum, rate);
  const result = {};
  result.noWorklet = await registerMorvox({}).then(
    () => 'no error',
    (error) => `${error.name}: ${error.message}`,
  );
  try {
    new MorvoxNode(context);
    result.beforeRegister = 'no error';
  } catch (error) {
    result.beforeRegister = `${error.name}: ${error.message}`;
  }
  await registerMorvox(context);
  await registerMorvox(context); // a second call is harmless
  const node = new MorvoxNode(context);
  result.programs = node.programs;
  result.defaultProgram = node.program;
  result.latency = node.programs.map((name, index) => {
    node.program = index % 2 ? name : index;
    return [node.program, node.latency];
  });
  result.refused = {};
  for (const bad of [8, -1, 1.5, '8', 'vexor_drc', '', null, NaN]) {
    const shown = typeof bad === 'string' ? JSON.stringify(bad) : String(bad);
    const errors = [];
    for (const attempt of [() => new MorvoxNode(context, { program: bad }), () => (node.program = bad)]) {
      try {
        attempt();
        errors.push('no error');
      } catch (error) {
        errors.push(`${error.name}: ${error.message}`);
      }
    }
    result.refused[shown] = { errors, programAfter: node.program };
  }
  return result;
};

window.ready = true;
