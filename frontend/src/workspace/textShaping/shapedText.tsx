// Text as elements the engine lays out in time linear in its length (textShaping.ts).
import { Fragment, type ReactNode } from "react";
import { breakPieces, capCombiningMarks } from "./textShaping";

/** `text` as elements the engine lays out in linear time: marks capped, long runs given break opportunities. */
export function shapedText(text: string): ReactNode {
  const pieces = breakPieces(capCombiningMarks(text));
  if (pieces.length === 1) return pieces[0];
  return pieces.map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {piece}
    </Fragment>
  ));
}
