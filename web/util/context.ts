import { createContext, useContext, type Context } from "react";

/**
 * A context that must be read inside its provider: outside it the hook fails with
 * "No <name>.Provider found when calling use<name>".
 */
export function createStrictContext<T>(name: string): [Context<T | undefined>, () => T] {
  const context = createContext<T | undefined>(undefined);
  context.displayName = name;
  const use = () => {
    const value = useContext(context);
    if (value === undefined) throw new Error(`No ${name}.Provider found when calling use${name}`);
    return value;
  };
  return [context, use];
}
