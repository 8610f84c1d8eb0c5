// Whether model lists of this window offer models that are not released; set once from the
// window's start-up configuration.
let allowUnreleased = false;

export const isUnreleasedAllowed = () => allowUnreleased;

export function setUnreleasedAllowed(allowed: boolean) {
  allowUnreleased = allowed;
}
