// morvox-web: the Morvox voice effect as a Web Audio node.
//
//   await registerMorvox(context);
//   const node = new MorvoxNode(context, { program: 5 });  // or a name from node.programs
//   source.connect(node).connect(context.destination);
//
// The engine is a standalone WebAssembly module (morvox.wasm, next to this
// file). It is fetched and compiled once per page, here on the main thread,
// and handed to each node's processor (processor.js), which instantiates
// it in the audio rendering thread. The program names and delays come from
// the module itself.

const wasmUrl = new URL('./morvox.wasm', import.meta.url);
const processorUrl = new URL('./processor.js', import.meta.url);

let compiled = null; // Promise of { module, programs, delays }
const registrations = new WeakMap(); // context -> Promise of the above
const registered = new WeakMap(); // context -> the above, once added

async function compileEngine() {
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`morvox-web: cannot load ${wasmUrl}: HTTP ${response.status}`);
  const module = await WebAssembly.compile(await response.arrayBuffer());
  // The facts a page shows: one instance on the main thread reads them.
  const { exports } = await WebAssembly.instantiate(module, {});
  exports._initialize();
  const bytes = new Uint8Array(exports.memory.buffer);
  const text = (address) => {
    let end = address;
    while (bytes[end] !== 0) ++end;
    return new TextDecoder().decode(bytes.subarray(address, end));
  };
  const count = exports.morvox_program_count();
  const programs = Object.freeze(Array.from({ length: count }, (_, i) => text(exports.morvox_program_name(i))));
  const delays = Object.freeze(Array.from({ length: count }, (_, i) => exports.morvox_latency(i)));
  return { module, programs, delays, version: text(exports.morvox_version()) };
}

function engine() {
  if (!compiled) {
    compiled = compileEngine();
    compiled.catch(() => {
      compiled = null; // a later call tries again
    });
  }
  return compiled;
}

/**
 * Makes MorvoxNode available in `context` (an AudioContext or an
 * OfflineAudioContext): loads the processor into its AudioWorklet and the
 * engine, once per context; later calls return the same promise.
 */
export function registerMorvox(context) {
  let registration = registrations.get(context);
  if (!registration) {
    if (!context?.audioWorklet) {
      // Browsers offer AudioWorklet only to secure pages.
      return Promise.reject(
        new TypeError(
          'morvox-web: this context has no AudioWorklet; the page must be served over HTTPS or from localhost, ' +
            'and registerMorvox wants an AudioContext or OfflineAudioContext',
        ),
      );
    }
    registration = Promise.all([engine(), context.audioWorklet.addModule(processorUrl)]).then(([facts]) => {
      registered.set(context, facts);
    });
    registration.catch(() => registrations.delete(context));
    registrations.set(context, registration);
  }
  return registration;
}

/**
 * The index of `program`, an index 0 .. 7 or a program's name; a RangeError
 * that lists the programs for anything else.
 */
function programIndex(program, programs) {
  if (Number.isInteger(program) && program >= 0 && program < programs.length) return program;
  if (typeof program === 'string') {
    const index = programs.indexOf(program);
    if (index >= 0) return index;
  }
  const shown = typeof program === 'string' ? `"${program}"` : String(program);
  throw new RangeError(
    `morvox-web: unknown program ${shown}; a program is an index from 0 to ${programs.length - 1} ` +
      `or one of the names ${programs.join(', ')}`,
  );
}

// Outside a browser (a bundler's server-side pass, a test in Node) the
// module still imports; only constructing a node needs Web Audio.
const NodeBase =
  globalThis.AudioWorkletNode ??
  class {
    constructor() {
      throw new Error('morvox-web: MorvoxNode needs Web Audio (AudioWorkletNode), which this environment lacks');
    }
  };

/** Morvox on one mono input and one mono output. */
export class MorvoxNode extends NodeBase {
  #facts;
  #program;

  constructor(context, options = {}) {
    const facts = registered.get(context);
    if (!facts) throw new Error('morvox-web: await registerMorvox(context) before creating a MorvoxNode in it');
    const program = programIndex(options.program === undefined ? 0 : options.program, facts.programs);
    super(context, 'morvox', {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
      parameterData: { program },
      processorOptions: { module: facts.module, program },
    });
    this.#facts = facts;
    this.#program = program;
    this.port.onmessage = (event) => {
      if (event.data?.type === 'error') {
        console.error(event.data.message);
        this.dispatchEvent(new ErrorEvent('processorerror', { message: event.data.message }));
      }
    };
  }

  /**
   * The program playing, as an index. Set an index or a name: the change
   * takes effect at the start of the next render quantum; setting the
   * program already playing changes nothing.
   */
  get program() {
    return this.#program;
  }

  set program(value) {
    const program = programIndex(value, this.#facts.programs);
    if (program === this.#program) return;
    this.#program = program;
    // Half a sample before the clock: the next render quantum then takes
    // it, whatever the rounding of the clock's time to a sample frame
    // (set exactly at a quantum's start, it can fall one quantum later).
    const context = this.context;
    this.parameters.get('program').setValueAtTime(program, Math.max(0, context.currentTime - 0.5 / context.sampleRate));
  }

  /** The eight program names, index by index. */
  get programs() {
    return this.#facts.programs;
  }

  /** The delay of the current program, in samples (at any sample rate). */
  get latency() {
    return this.#facts.delays[this.#program];
  }
}
