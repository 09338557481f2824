import { createContext } from "preact";
import { useContext } from "preact/hooks";
import { useLearner, type LearnerController, type LearnerState } from "./controller";

export const ControllerContext = createContext<LearnerController | null>(null);

export function useController(): [LearnerController, LearnerState] {
  const controller = useContext(ControllerContext);
  if (!controller) throw new Error("the learner controller is missing");
  return [controller, useLearner(controller)];
}
