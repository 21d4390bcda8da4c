// The foundation of the style sheet, in cascade order: the generated token layer, then the page base and
// the shared classes. The application's entry imports this before any view's styles.
import "virtual:design-tokens.css";
import "./base.css";
import "./primitives.css";
