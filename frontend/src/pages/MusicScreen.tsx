// The music screen's place in the route table; its content comes with the music engine.
export function MusicScreen() {
  return <div className="p-6 text-foreground-muted">Music</div>;
}
