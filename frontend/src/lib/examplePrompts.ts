// What a user might say to start a song: the record bar rotates through all of them, the empty
// editor shows the first few.
export const EXAMPLE_PROMPTS = [
  "Play a chill lo-fi beat",
  "Create a four-on-the-floor house groove",
  "Make a jazzy piano chord progression",
  "Build a trap beat with hi-hats",
  "Play ambient pads with reverb",
  "Create a funky bass line",
  "Make a simple drum pattern",
  "Play some ethereal synth arpeggios",
];
