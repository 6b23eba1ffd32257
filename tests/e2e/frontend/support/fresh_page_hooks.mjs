// A resolve hook for the tests' fresh page instances: a module of static-src/ imported with `?page=N` passes
// the same query on to the page modules it imports, so each N is a whole module graph of its own, its state
// as the page starts (node keys module instances by URL).
export async function resolve(specifier, context, nextResolve) {
  const resolved = await nextResolve(specifier, context);
  const parent = context.parentURL ? new URL(context.parentURL) : null;
  const page = parent && parent.searchParams.get('page');
  if (!page || !resolved.url.startsWith('file:') || !/\/static-src\//.test(resolved.url)) return resolved;
  const url = new URL(resolved.url);
  if (url.search) return resolved;
  url.searchParams.set('page', page);
  return Object.assign({}, resolved, { url: url.href });
}
