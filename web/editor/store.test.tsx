import { render, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { currentProject, type ProjectStore } from "../project";
import { ProjectStoreProvider } from "./ProjectStoreProvider";
import { useEditorStore } from "./store";
import { testStore } from "./testSupport";

// The project store belongs to the window: the root's provider holds it for every editor view
// below it, for as long as the window lives.

describe("the window's project store", () => {
  it("is made once for the window and kept while editor views come and go", () => {
    const seen: ProjectStore[] = [];
    const View = () => {
      seen.push(useEditorStore());
      return null;
    };
    const { rerender } = render(
      <ProjectStoreProvider>
        <View />
      </ProjectStoreProvider>,
    );
    seen[0]!.newEmptyProject();
    rerender(<ProjectStoreProvider>{null}</ProjectStoreProvider>);
    rerender(
      <ProjectStoreProvider>
        <View />
        <View />
      </ProjectStoreProvider>,
    );
    expect(new Set(seen).size).toBe(1);
    expect(currentProject(seen[0]!.getState())).toBeDefined();
  });

  it("is a window's own: another window's root holds another", () => {
    const first = renderHook(() => useEditorStore(), { wrapper: ProjectStoreProvider });
    const second = renderHook(() => useEditorStore(), { wrapper: ProjectStoreProvider });
    expect(first.result.current).not.toBe(second.result.current);
  });

  it("is the given one when the provider is handed a store", () => {
    const store = testStore();
    const { result } = renderHook(() => useEditorStore(), {
      wrapper: ({ children }) => <ProjectStoreProvider store={store}>{children}</ProjectStoreProvider>,
    });
    expect(result.current).toBe(store);
  });

  it("is not there outside a window's root", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useEditorStore())).toThrow("No ProjectStoreSlot.Provider found when calling useProjectStoreSlot");
  });
});
