// The browser the tests run in: Debian's headless shell of Chromium (package
// chromium-headless-shell), the engine without the desktop browser around it, which draws the same
// pages at well under half the processor time of `chromium --headless`. CHROMIUM names another.
export const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium-headless-shell";
