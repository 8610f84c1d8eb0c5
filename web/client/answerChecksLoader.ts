import { lazyModule } from "../util/lazyModule";

// The answer checks, loaded with their own code when first wanted (a request going out, an agent
// socket opening): a window's first frame is taken over before they are there.

export const answerChecks = lazyModule(() => import("./answerChecks"));
export type AnswerChecks = typeof import("./answerChecks");
