/** Stands in for a view that is not built yet: its name and what the frame handed it. */
export function Placeholder({ name, props }: { name: string; props?: Record<string, unknown> }) {
  return (
    <div className="p-6" data-testid="placeholder" data-view={name}>
      <p className="font-bold">{name}</p>
      <p className="text-sm text-moon/75">Not available yet.</p>
      {props && Object.keys(props).length > 0 && (
        <pre data-testid="view-props" className="mt-3 whitespace-pre-wrap break-all rounded-sm bg-gray p-2 font-mono text-xs">
          {JSON.stringify(props, null, 2)}
        </pre>
      )}
    </div>
  );
}
