export function StartPage() {
  return (
    <div className="mx-auto max-w-md px-4 py-10 [&_p]:mb-3">
      <h1 className="mb-4 text-2xl font-bold">⚠ Warning!</h1>
      <p>This is a collection tools for internal development and support.</p>
      <p>The tools are in various stages of development. There may be bugs.</p>
      <p>Incorrect use can cause problems.</p>
      <p>Therefore, please don't use this program unless you have been directed to by support or been given instructions.</p>
    </div>
  );
}
