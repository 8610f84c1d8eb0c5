import { lazyModule } from "../util/lazyModule";

// The reader of ".scp" project files, loaded with its own code when the editor first opens a
// file: a window opened with a file has it loaded beside the editor's code, as the window starts
// (frame/views.tsx), so that the file opens with the editor's first drawing.

/** The ".scp" reader's module, loaded once when first wanted. */
export const scpReader = lazyModule(() => import("../project/scp/read"));
