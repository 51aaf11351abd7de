// The prop's key, drawn rather than typed: no font the studio bundles or
// finds on a desktop reliably has the squared-key character.
export function PropKey() {
  return (
    <svg className="world-prop-key" viewBox="0 0 16 16" width="1em" height="1em" aria-hidden="true" focusable="false">
      <rect x="1.5" y="1.5" width="13" height="13" rx="2.5" fill="none" stroke="currentColor" strokeWidth="1.2" />
      <circle cx="5.6" cy="8" r="2.1" fill="none" stroke="currentColor" strokeWidth="1.4" />
      <path d="M7.7 8H12.4M11.2 8V10.2M12.4 8V9.6" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}
