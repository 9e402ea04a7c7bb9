import { render } from "preact";
import { Main } from "../main/Main";
import "./main.css";

render(<Main />, document.getElementById("app")!);
