// Whether lists that offer module models may offer models that are not released yet. One flag for
// the whole page: false until the window's start-up configuration arrives, then its
// "allowUnreleased" value.

let allowUnreleased = false;

export const allowUnreleasedModels = (): boolean => allowUnreleased;

export function setAllowUnreleasedModels(allow: boolean): void {
  allowUnreleased = allow;
}
