// Type declarations of morvox-web (index.js).

/** A program: its index, 0 to 7, or its name (one of MorvoxNode.programs). */
export type MorvoxProgram = number | string;

export interface MorvoxNodeOptions {
  /** The program to start with; 0 when left out. */
  program?: MorvoxProgram;
}

/**
 * Makes MorvoxNode available in `context`: loads the AudioWorklet processor
 * and the WebAssembly engine, once per context. Await it before creating
 * nodes.
 */
export function registerMorvox(context: BaseAudioContext): Promise<void>;

/**
 * Morvox as an AudioWorkletNode with one mono input and one mono output.
 * Throws a RangeError for a program that does not exist, and an Error when
 * registerMorvox(context) has not completed.
 */
export class MorvoxNode extends AudioWorkletNode {
  constructor(context: BaseAudioContext, options?: MorvoxNodeOptions);
  /**
   * The program playing, as an index. Setting an index or a name changes it
   * at the start of the next render quantum; setting the program already
   * playing changes nothing; anything else throws a RangeError.
   */
  get program(): number;
  set program(value: MorvoxProgram);
  /** The eight program names, by index. */
  readonly programs: readonly string[];
  /** The delay of the current program in samples, the same at every sample rate. */
  readonly latency: number;
}
