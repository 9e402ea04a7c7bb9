// The flat diagram engine: takes the answer's text as it streams in, keeps the diagram it
// describes, and draws it after any step.
import { drawSheet, type Sheet } from "./draw";
import { layout, type Placement } from "./layout";
import { Diagram, LineReader, parseLine } from "./model";

export { ALL_TYPES, CHANGE_TYPES, FIGURE_TYPES, HEAD_TYPES, PART_TYPES, STRUCTURE_TYPES } from "./catalog";
export { ICON_WORDS } from "./icons";
export type { Sheet } from "./draw";

export interface StepText {
  title: string;
  caption: string;
}

export class FlatEngine {
  readonly diagram = new Diagram();
  private readonly reader = new LineReader();
  private placement: Placement | null = null;

  /** Takes the next piece of text; returns why any of its lines could not be used. */
  feed(text: string): string[] {
    return this.take(this.reader.push(text));
  }

  /** The text is complete: its last line is read even without a line feed. */
  end(): string[] {
    return this.take(this.reader.finish());
  }

  reset(): void {
    this.reader.reset();
    this.diagram.clear();
    this.placement = null;
  }

  private take(lines: string[]): string[] {
    const problems: string[] = [];
    for (const line of lines) {
      const parsed = parseLine(line);
      if (parsed === null) continue;
      if (typeof parsed === "string") {
        problems.push(parsed);
        continue;
      }
      const why = this.diagram.add(parsed);
      if (why) problems.push(why);
      // Steps and marks move nothing; every other line may change what has to be placed.
      else if (!["step", "hl", "focus", "send"].includes(String(parsed.t))) this.placement = null;
    }
    return problems;
  }

  get title(): string {
    return this.diagram.title;
  }

  get steps(): StepText[] {
    return this.diagram.steps.map((s) => ({ title: s.title, caption: s.caption }));
  }

  /** Whether anything can be drawn yet. */
  get hasContent(): boolean {
    return this.diagram.head !== null || this.diagram.parts.size > 0 || this.diagram.steps.length > 0;
  }

  /** The drawing after step `k` (-1: the parts given before any step). */
  sheet(k: number): Sheet {
    this.placement ??= layout(this.diagram);
    return drawSheet(this.diagram, this.placement, k);
  }
}
