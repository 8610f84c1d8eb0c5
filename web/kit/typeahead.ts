/** Letters typed less than resetMs apart form one search text. */
export class Typeahead {
  private text = "";
  private last = -Infinity;

  constructor(
    private readonly resetMs = 750,
    private readonly now: () => number = Date.now,
  ) {}

  /** Adds a typed character and returns the search text so far. */
  type(char: string): string {
    const t = this.now();
    if (t - this.last >= this.resetMs) this.text = "";
    this.last = t;
    this.text += char.toLowerCase();
    return this.text;
  }

  /** Whether a search text is being typed (the last letter came less than resetMs ago). */
  typing(): boolean {
    return this.text !== "" && this.now() - this.last < this.resetMs;
  }

  /** Index of the first label that begins with the search text, or -1. */
  static find(labels: readonly string[], text: string): number {
    return labels.findIndex((label) => label.toLowerCase().startsWith(text));
  }
}
